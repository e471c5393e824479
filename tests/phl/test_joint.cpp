// Joints: drives, springs, limits, planes, special rows, breaking and a joint-driven vehicle.
#include "phl_fixture.h"
#include "vehicle_fixture.h"

#include "phl/joint.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

using namespace phltest;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDeg = kPi / 180;

Pose Rotated(float x, float y, float z, const float rows[3][3]) {
  Pose p = Pose::At(x, y, z);
  std::memcpy(p.r, rows, sizeof(p.r));
  return p;
}

// Rotation of a body about world x, from its Y axis row.
float AngleAboutX(const Actor* a) {
  // Rows are the body's axes, so a turn by a about x makes the Y row (0, cos a, sin a). The result
  // lies between -pi and pi: 190 degrees reads as -170.
  Pose p = a->GetGlobalPose();
  return std::atan2(p.r[1][2], p.r[1][1]);
}

// Actors come first because the world anchor and axis are stored in each actor's own frame, such
// as localAnchor[0] and localAnchor[1]. Callers change single fields afterwards, before
// CreateJoint.
JointDesc MakeDesc(JointKind kind, Actor* a, Actor* b, Vec3 anchor, Vec3 axis) {
  JointDesc d;
  d.actor[0] = a;
  d.actor[1] = b;
  d.SetToDefault(kind);
  d.SetGlobalAnchor(anchor);
  d.SetGlobalAxis(axis);
  return d;
}

// Runs whole frames: 1.5 s gives 90. The callback comes before the step, so forces act in the
// coming frame, while measurements show the state after the previous one and miss the last.
void Advance(World* w, float seconds, const std::function<void()>& each = {}) {
  for (int i = 0, n = int(std::lround(seconds * 60)); i < n; ++i) {
    if (each) each();
    w->Simulate(1.0f / 60);
  }
}

// A 1 m cube of 10 kg at the origin on a twist-driven D6 joint to a static anchor (axis x).
struct Spinner {
  WorldPtr w{NewWorld()};
  Actor* anchor;
  Actor* box;
  JointDesc d;
  Joint* joint = nullptr;
  Spinner() {
    anchor = Make(w, Box(0.1f, 0.1f, 0.1f, 0), Pose::At(-2, 0, 0), nullptr);
    BodyDesc b = Body(10);
    box = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(0, 0, 0), &b);
    d = MakeDesc(JointKind::D6, anchor, box, {0, 0, 0}, {1, 0, 0});
    d.d6.swing1Motion = d.d6.swing2Motion = MOTION_LOCKED;
  }
  void Create() { joint = w->CreateJoint(d); }
};

using Case = std::function<std::string()>;

std::string Check(bool ok, const std::string& what, float value) {
  return ok ? std::string() : what + " (measured " + std::to_string(value) + ")";
}

}  // namespace

TEST(PhlJoint, DrivesLimitsAndSpecialRows) {
  const std::vector<std::pair<const char*, Case>> cases = {
      {"orientation drive settles at 30 degrees",
       [] {
         Spinner s;
         // A 10 kg cube of 1 m has an inertia of 1.667 kg m2, so this spring swings at 10 rad/s
         // and 33.3 is critical damping (2 x 1.667 x 10). The box should settle within the second
         // almost without overshoot.
         s.d.d6.twistDrive = {DRIVE_POSITION, 166.7f, 33.3f, 3.4e38f};
         // A quaternion holds half the angle, with w last: 15 degrees here means a turn of 30.
         s.d.d6.driveOrientation = {std::sin(15 * kDeg), 0, 0, std::cos(15 * kDeg)};
         s.Create();
         float peak = 0;
         Advance(s.w, 1.0f, [&] { peak = std::max(peak, AngleAboutX(s.box)); });
         float a = AngleAboutX(s.box) / kDeg;
         if (std::fabs(a - 30) > 0.5f) return Check(false, "angle after 1 s", a);
         return Check(peak / kDeg < 33, "overshoot", peak / kDeg);
       }},
      {"500 Nm on 5000 Nm/rad deflects 0.1 rad",
       [] {
         Spinner s;
         s.d.d6.twistDrive = {DRIVE_POSITION, 5000, 183, 3.4e38f};
         s.Create();
         // The load is added anew before each frame. At rest the spring balances it: 500 / 5000 =
         // 0.1 rad.
         Advance(s.w, 2.0f, [&] { s.box->AddTorque({500, 0, 0}); });
         float a = AngleAboutX(s.box);
         return Check(std::fabs(a - 0.1f) < 0.01f, "deflection", a);
       }},
      {"force limit 200 cannot hold 500 Nm",
       [] {
         Spinner s;
         // With the drive capped at 200 Nm, 300 Nm remain to spin up 1.667 kg m2, so passing 5
         // rad/s within the second is a low bar.
         s.d.d6.twistDrive = {DRIVE_POSITION, 5000, 183, 200};
         s.Create();
         Advance(s.w, 1.0f, [&] { s.box->AddTorque({500, 0, 0}); });
         float wx = s.box->GetAngularVelocity().x;
         return Check(wx > 5, "spin under the load", wx);
       }},
      {"drives turn the short way across the half turn",
       [] {
         // The figure's aim and tilt drives (10000 Nm/rad, 100 Nms/rad): a D6 twist drive from
         // 170 to 190 degrees turns by 20 degrees and a hinge spring from 0 to a target of 350
         // degrees by -10, not almost a full turn the other way round.
         for (bool hinge : {false, true}) {
           Spinner s;
           s.w->SetGravity({0, 0, 0});
           const float start = hinge ? 0 : 170 * kDeg, target = hinge ? 350 * kDeg : 190 * kDeg;
           if (hinge) {
             JointDesc d = MakeDesc(JointKind::Revolute, s.anchor, s.box, {0, 0, 0}, {1, 0, 0});
             d.revolute.flags = REVOLUTE_SPRING;
             d.revolute.spring = {10000, 100, target};
             s.w->CreateJoint(d);
           } else {
             s.d.d6.twistDrive = {DRIVE_POSITION, 10000, 100, 3.4e38f};
             s.d.d6.driveOrientation = {std::sin(target / 2), 0, 0, std::cos(target / 2)};
             s.Create();
             // The box is turned after the joint exists, so the joint's zero angle stays at the
             // untouched pose and the drive starts at 170 degrees.
             const float turned[3][3] = {{1, 0, 0}, {0, std::cos(start), std::sin(start)}, {0, -std::sin(start), std::cos(start)}};
             s.box->SetGlobalPose(Rotated(0, 0, 0, turned));
           }
           // Angle from the start towards the target, the short way (+20 degrees).
           float farthest = 0;
           // The remainder folds the difference into half a turn either way: a box at 190 degrees
           // reads -170, and -170 - 170 = -340 becomes +20.
           auto turnedBy = [&] { return std::remainder(AngleAboutX(s.box) - start, 2 * kPi) / kDeg; };
           // The final angle alone cannot tell the two ways round apart, as both end in the same
           // pose; the largest turn on the way can.
           Advance(s.w, 1.0f, [&] { farthest = std::max(farthest, std::fabs(turnedBy())); });
           const std::string what = hinge ? "hinge spring: " : "twist drive: ";
           if (std::fabs(turnedBy() - (hinge ? -10 : 20)) > 0.5f) return Check(false, what + "turned by", turnedBy());
           if (farthest > 25) return Check(false, what + "farthest turn", farthest);
         }
         return std::string();
       }},
      {"velocity drive reaches 5 rad/s",
       [] {
         Spinner s;
         s.d.d6.twistDrive = {DRIVE_VELOCITY, 0, 2000, 3.4e38f};
         s.d.d6.driveAngularVelocity = {5, 0, 0};
         s.Create();
         Advance(s.w, 1.0f);
         float wx = s.box->GetAngularVelocity().x;
         return Check(std::fabs(wx - 5) < 0.05f, "angular velocity", wx);
       }},
      {"free-spin motor does not brake a faster joint",
       [] {
         for (int freeSpin : {1, 0}) {
           Spinner s;
           JointDesc d = MakeDesc(JointKind::Revolute, s.anchor, s.box, {0, 0, 0}, {1, 0, 0});
           d.revolute.flags = REVOLUTE_MOTOR;
           d.revolute.motor = {2, 1000, freeSpin};
           s.w->SetGravity({0, 0, 0});
           s.w->CreateJoint(d);
           // The box starts at 6 rad/s, above the motor's 2. With free spin the motor leaves it
           // alone, and 5.9 allows a small loss; without it the motor brakes to 2.
           s.box->SetAngularVelocity({6, 0, 0});
           Advance(s.w, 1.0f);
           float wx = s.box->GetAngularVelocity().x;
           if (freeSpin && wx < 5.9f) return Check(false, "free spin kept", wx);
           if (!freeSpin && std::fabs(wx - 2) > 0.05f) return Check(false, "motor without free spin", wx);
         }
         return std::string();
       }},
      {"a revolute motor turns a light arm on a heavy body to its limit, also while both move",
       [] {
         // A 1 kg arm whose own inertia is a hundredth of its inertia about the hinge, 0.4 m
         // behind it, on a 1500 kg chassis: held (static), sliding along on the ground (pushed
         // against its friction), or floating. The motor turns the arm down at 0.2 rad/s with up
         // to 10 Nm onto the 30 degree limit.
         enum { kStill, kSliding, kFloating };
         for (int mode : {kStill, kSliding, kFloating}) {
           WorldPtr w(NewWorld());
           BodyDesc heavy = Body(1500), light = Body(1);
           // The floating chassis has neither gravity nor ground, while the arm still feels its
           // weight, about 3.9 Nm about the hinge, which is within the motor's 10 Nm.
           if (mode == kFloating) heavy.flags |= BF_DISABLE_GRAVITY;
           else Ground(w);
           Actor* chassis = Make(w, Box(1, 0.3f, 2), Pose::At(0, 0.3f, 0), mode == kStill ? nullptr : &heavy);
           Actor* arm = Make(w, Box(0.05f, 0.05f, 0.05f, 0), Pose::At(0, 1, -2.4f), &light);
           JointDesc d = MakeDesc(JointKind::Revolute, chassis, arm, {0, 1, -2}, {-1, 0, 0});
           d.revolute.flags = REVOLUTE_LIMIT | REVOLUTE_MOTOR;
           d.revolute.low.value = -30 * kDeg;
           d.revolute.high.value = 30 * kDeg;
           d.revolute.motor = {0.2f, 10, 0};
           Joint* j = w->CreateJoint(d);
           if (mode != kStill) chassis->SetLinearVelocity({0, 0, 3});
           float fastest = 0, at1s = 0;
           int frame = 0;
           Advance(w, 3.0f, [&] {
             // The push is about half the chassis's weight of 14.7 kN and makes up for sliding
             // friction, so it keeps close to 3 m/s and covers nearly 9 m.
             if (mode == kSliding) chassis->AddForce({0, 0, 7400});
             if (++frame > 15) fastest = std::max(fastest, std::fabs(j->GetVelocity()));  // after landing
             // Frame 60 is read before its step, after 59 frames of turning: 0.2 x 59 / 60 rad is
             // 11.3 degrees. The limit at 30 degrees is reached after about 2.6 s, within the 3 s
             // run.
             if (frame == 60) at1s = j->GetAngle();
           });
           const std::string what = mode == kStill ? "still: " : mode == kSliding ? "sliding: " : "floating: ";
           if (fastest > 0.21f) return Check(false, what + "fastest turn (rad/s)", fastest);
           if (std::fabs(at1s / kDeg - 11.3f) > 0.5f) return Check(false, what + "angle after 1 s", at1s / kDeg);
           float a = j->GetAngle() / kDeg;
           if (std::fabs(a - 30) > 0.1f) return Check(false, what + "angle after 3 s", a);
           if (mode == kSliding && chassis->GetGlobalPose().t.z < 8.5f)
             return Check(false, what + "chassis travel", chassis->GetGlobalPose().t.z);
         }
         return std::string();
       }},
      {"revolute limit holds a lever at 30 degrees",
       [] {
         WorldPtr w(NewWorld());
         // The lever reaches into the post, so the post has an empty groups mask to keep the two
         // from colliding.
         Actor* post = Make(w, Box(0.1f, 0.1f, 0.1f, 0), Pose::At(0, 0, 0), nullptr);
         BodyDesc b = Body(5);
         Actor* lever = Make(w, Box(1, 0.05f, 0.05f), Pose::At(1, 0, 0), &b);
         JointDesc d = MakeDesc(JointKind::Revolute, post, lever, {0, 0, 0}, {0, 0, 1});
         d.revolute.flags = REVOLUTE_LIMIT;
         d.revolute.low.value = -30 * kDeg;
         d.revolute.high.value = 30 * kDeg;
         Joint* j = w->CreateJoint(d);
         Advance(w, 2.0f);
         float a = j->GetAngle() / kDeg;
         Pose p = lever->GetGlobalPose();
         // Gravity turns the lever down, a negative angle about z, onto the low limit. The tilt
         // from its X row is checked beside the joint's own angle, so a wrong pose and a wrong
         // reading are told apart.
         float tilt = std::atan2(p.r[0][1], p.r[0][0]) / kDeg;
         if (std::fabs(tilt + 30) > 0.5f) return Check(false, "lever tilt", tilt);
         return Check(std::fabs(a + 30) < 0.5f, "joint angle", a);
       }},
      {"revolute angle at a quarter turn",
       [] {
         WorldPtr w(NewWorld());
         w->SetGravity({0, 0, 0});
         Actor* post = Make(w, Box(0.1f, 0.1f, 0.1f, 0), Pose::At(0, 0, 0), nullptr);
         BodyDesc b = Body(5);
         Actor* lever = Make(w, Box(1, 0.05f, 0.05f), Pose::At(1, 0, 0), &b);
         Joint* j = w->CreateJoint(MakeDesc(JointKind::Revolute, post, lever, {0, 0, 0}, {0, 0, 1}));
         const float quarter[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
         lever->SetGlobalPose(Rotated(0, 1, 0, quarter));
         // No step runs before this, so GetAngle must work from the poses just set. The lever
         // points along +y, a quarter turn from x about z.
         float a = j->GetAngle();
         return Check(std::fabs(a - kPi / 2) < 1e-4f, "angle", a);
       }},
      {"prismatic limit planes stop at low and high",
       [] {
         WorldPtr w(NewWorld());
         w->SetGravity({0, 0, 0});
         Actor* rail = Make(w, Box(0.1f, 0.1f, 0.1f, 0), Pose::At(0, 0, 0), nullptr);
         BodyDesc b = Body(2);
         Actor* slider = Make(w, Box(0.2f, 0.2f, 0.2f), Pose::At(0, 0, 0), &b);
         Joint* j = w->CreateJoint(MakeDesc(JointKind::Prismatic, rail, slider, {0, 0, 0}, {1, 0, 0}));
         j->SetLimitPoint({0, 0, 0}, true);
         // The normal points to the side where the slider may move: (1, 0, 0) through -0.5 keeps x
         // at or above -0.5. The last argument is the restitution, 0 for a dead stop.
         j->AddLimitPlane({1, 0, 0}, {-0.5f, 0, 0}, 0);
         j->AddLimitPlane({-1, 0, 0}, {0.5f, 0, 0}, 0);
         // 40 N on 2 kg gives 20 m/s2, which reaches the stop in about 0.22 s; the rest of the run
         // shows that it holds.
         Advance(w, 1.5f, [&] { slider->AddForce({40, 0, 0}); });
         float high = slider->GetGlobalPose().t.x;
         Advance(w, 2.0f, [&] { slider->AddForce({-40, 0, 0}); });
         float low = slider->GetGlobalPose().t.x;
         if (std::fabs(high - 0.5f) > 0.01f) return Check(false, "high stop", high);
         if (std::fabs(low + 0.5f) > 0.01f) return Check(false, "low stop", low);
         Pose p = slider->GetGlobalPose();
         return Check(std::fabs(p.t.y) < 1e-3f && std::fabs(p.r[0][0] - 1) < 1e-4f, "off the rail", p.t.y);
       }},
      {"a limit plane with restitution 0.5 sends the slider back at half speed",
       [] {
         WorldPtr w(NewWorld());
         w->SetGravity({0, 0, 0});
         Actor* rail = Make(w, Box(0.1f, 0.1f, 0.1f, 0), Pose::At(0, 0, 0), nullptr);
         BodyDesc b = Body(2);
         b.linearDamping = 0;
         Actor* slider = Make(w, Box(0.2f, 0.2f, 0.2f), Pose::At(0, 0, 0), &b);
         Joint* j = w->CreateJoint(MakeDesc(JointKind::Prismatic, rail, slider, {0, 0, 0}, {1, 0, 0}));
         j->SetLimitPoint({0, 0, 0}, true);
         j->AddLimitPlane({-1, 0, 0}, {0.5f, 0, 0}, 0.5f);
         slider->SetLinearVelocity({3, 0, 0});
         float nearest = 0;
         Advance(w, 1.0f, [&] { nearest = std::max(nearest, slider->GetGlobalPose().t.x); });
         float vx = slider->GetLinearVelocity().x;
         // One sub-step at 3 m/s covers 2.5 cm, so the slider may pass the plane by up to 3 cm
         // before it is turned back.
         if (nearest > 0.5f + 0.03f) return Check(false, "passed the plane", nearest);
         return Check(std::fabs(vx + 1.5f) < 0.075f, "speed after the bounce", vx);
       }},
      {"a revolute limit with restitution 0.5 sends the lever back at half speed",
       [] {
         WorldPtr w(NewWorld());
         w->SetGravity({0, 0, 0});
         Actor* post = Make(w, Box(0.1f, 0.1f, 0.1f, 0), Pose::At(0, 0, 0), nullptr);
         BodyDesc b = Body(5);
         b.solverIterationCount = 32;  // the bounce row shares the lever with the hinge rows
         Actor* lever = Make(w, Box(1, 0.05f, 0.05f), Pose::At(1, 0, 0), &b);
         JointDesc d = MakeDesc(JointKind::Revolute, post, lever, {0, 0, 0}, {0, 0, 1});
         d.revolute.flags = REVOLUTE_LIMIT;
         d.revolute.low = {-30 * kDeg, 0.5f, 0, 0};
         d.revolute.high = {30 * kDeg, 0.5f, 0, 0};
         Joint* j = w->CreateJoint(d);
         lever->SetAngularVelocity({0, 0, 2});  // turning about the hinge
         // The centre is 1 m from the hinge, so 2 rad/s needs 2 m/s there; with other values the
         // hinge rows would change the speed before the bounce.
         lever->SetLinearVelocity({0, 2, 0});
         float widest = 0;
         // At 2 rad/s the 30 degrees take about 0.26 s. Going back at 1 rad/s for the rest of the
         // half second stays well clear of the low limit.
         Advance(w, 0.5f, [&] { widest = std::max(widest, j->GetAngle()); });
         float v = j->GetVelocity();
         if (widest > 30.5f * kDeg) return Check(false, "passed the limit", widest / kDeg);
         return Check(std::fabs(v + 1) < 0.05f, "speed after the bounce", v);
       }},
      {"pulley motor runs the rope within its force",
       [] {
         // 1 kg and 3 kg hang 2 m below two pulleys; holding them takes 2 g (19.6 N) on the rope.
         struct Run {
           float velTarget, maxForce;
           int freeSpin;
           // The difference in weight pulls with 19.6 N on 4 kg in all. Against a motor of 10 N,
           // 9.6 N remain: 2.4 m/s2, or -1.2 m/s after half a second.
           float want;  // vertical speed of the heavy load after half a second
           const char* what;
         };
         const Run runs[] = {
             {0.5f, 100, 0, 0.5f, "lifts the heavy load at the target"},
             {0.5f, 10, 0, -1.2f, "too weak: the heavy load sinks"},
             // Free spin: pushed to 0.5 m/s in 1/60 s, then sinking freely at g / 2.
             {-0.5f, 100, 1, -2.87f, "free spin does not brake the sinking load"},
             {-0.5f, 100, 0, -0.5f, "without free spin it brakes to the target"},
         };
         for (const Run& run : runs) {
           WorldPtr w(NewWorld());
           BodyDesc light = Body(1), heavy = Body(3);
           light.linearDamping = heavy.linearDamping = 0;
           Actor* a = Make(w, Sphere(0.1f), Pose::At(-1, 3, 0), &light);
           Actor* b = Make(w, Sphere(0.1f), Pose::At(1, 3, 0), &heavy);
           JointDesc d = MakeDesc(JointKind::Pulley, a, b, {0, 3, 0}, {1, 0, 0});
           // MakeDesc put both anchors at the shared point (0, 3, 0); the rope must hold the loads
           // at their centres.
           d.localAnchor[0] = d.localAnchor[1] = {0, 0, 0};
           d.pulley.pulley[0] = {-1, 5, 0};
           d.pulley.pulley[1] = {1, 5, 0};
           d.pulley.distance = 4;
           d.pulley.flags = PULLEY_RIGID | PULLEY_MOTOR;
           d.pulley.motor = {run.velTarget, run.maxForce, run.freeSpin};
           w->CreateJoint(d);
           Advance(w, 0.5f);
           float va = a->GetLinearVelocity().y, vb = b->GetLinearVelocity().y;
           if (std::fabs(vb - run.want) > 0.1f) return Check(false, run.what, vb);
           // On a taut rope one load rises as fast as the other sinks, so the speeds add up to
           // zero.
           if (std::fabs(va + vb) > 0.02f) return Check(false, std::string(run.what) + ": rope slack", va);
         }
         return std::string();
       }},
      {"projection turns and moves a hinged lever back",
       [] {
         for (uint32_t mode : {1u, 0u}) {
           WorldPtr w(NewWorld());
           w->SetGravity({0, 0, 0});
           Actor* post = Make(w, Box(0.1f, 0.1f, 0.1f, 0), Pose::At(0, 0, 0), nullptr);
           BodyDesc b = Body(5);
           Actor* lever = Make(w, Box(1, 0.05f, 0.05f), Pose::At(1, 0, 0), &b);
           JointDesc d = MakeDesc(JointKind::Revolute, post, lever, {0, 0, 0}, {0, 0, 1});
           d.projectionMode = mode;
           d.projectionDistance = 0.05f;
           d.projectionAngle = 0.05f;
           w->CreateJoint(d);
           // Knocked off: a free turn of 20 degrees about the hinge, then 30 degrees about the
           // lever's own length and half a metre along the hinge axis.
           const float c = std::cos(20 * kDeg), s = std::sin(20 * kDeg);
           const float c2 = std::cos(30 * kDeg), s2 = std::sin(30 * kDeg);
           // The X row keeps the 20 degree turn, while the Y and Z rows are turned a further 30
           // degrees about it, which tips the hinge axis.
           const float turned[3][3] = {{c, s, 0}, {-s * c2, c * c2, s2}, {s * s2, -c * s2, c2}};
           // (c, s) is the lever's proper centre for that free turn; the 0.5 along z is the error
           // to be removed.
           lever->SetGlobalPose(Rotated(c, s, 0.5f, turned));
           w->Simulate(1.0f / 120);  // one sub-step
           Pose p = lever->GetGlobalPose();
           // One minus the cosine of the tilt: 30 degrees gives 0.134, and the bound of 1e-4 below
           // allows about 0.8 degrees.
           float axisError = 1 - p.r[2][2];
           float gap = std::sqrt(std::pow(p.t.x - c, 2.0f) + std::pow(p.t.y - s, 2.0f) + p.t.z * p.t.z);
           if (!mode) {
             // The rows alone leave part of both errors after one sub-step.
             if (axisError < 1e-3f || gap < 0.06f) return Check(false, "no projection, yet corrected", gap);
             continue;
           }
           // The lever's z axis is back on the hinge axis, its x axis keeps the free turn.
           if (axisError > 1e-4f) return Check(false, "hinge axis", p.r[2][2]);
           float twist = std::atan2(p.r[0][1], p.r[0][0]) / kDeg;
           if (std::fabs(twist - 20) > 1) return Check(false, "free turn", twist);
           // The bound is projectionDistance, 0.05 m, plus 1 mm: projection need not close the gap
           // completely.
           if (gap > 0.051f) return Check(false, "off the anchor", gap);
         }
         return std::string();
       }},
      {"fixed joint keeps a 10:1 pair within 1 mm",
       [] {
         WorldPtr w(NewWorld());
         Actor* hook = Make(w, Box(0.1f, 0.1f, 0.1f, 0), Pose::At(0, 3, 0), nullptr);
         BodyDesc light = Body(1), heavy = Body(10);
         // The heavy body hangs from the light one, a ratio that an iterative solver settles
         // slowly, hence the extra iterations.
         light.solverIterationCount = heavy.solverIterationCount = 32;
         Actor* a = Make(w, Box(0.2f, 0.2f, 0.2f), Pose::At(0.5f, 3, 0), &light);
         Actor* b = Make(w, Box(0.3f, 0.3f, 0.3f), Pose::At(1.2f, 3, 0), &heavy);
         w->CreateJoint(MakeDesc(JointKind::Spherical, hook, a, {0, 3, 0}, {1, 0, 0}));
         JointDesc fixed = MakeDesc(JointKind::Fixed, a, b, {0.85f, 3, 0}, {1, 0, 0});
         w->CreateJoint(fixed);
         float worst = 0;
         Advance(w, 2.0f, [&] {
           Pose pa = a->GetGlobalPose(), pb = b->GetGlobalPose();
           // b's centre in a's frame stays at (0.7, 0, 0).
           float d[3] = {pb.t.x - pa.t.x, pb.t.y - pa.t.y, pb.t.z - pa.t.z};
           float local[3];
           // Dot products with a's axis rows turn the world offset into a's frame, where 1.2 - 0.5
           // = 0.7 along x must stay put while the pair swings.
           for (int i = 0; i < 3; ++i) local[i] = d[0] * pa.r[i][0] + d[1] * pa.r[i][1] + d[2] * pa.r[i][2];
           float e = std::sqrt((local[0] - 0.7f) * (local[0] - 0.7f) + local[1] * local[1] + local[2] * local[2]);
           worst = std::max(worst, e);
         });
         float drop = a->GetGlobalPose().t.y;
         // A pair that hung still would pass the separation check without being loaded, so the
         // swing itself is checked first.
         if (drop > 2.9f) return Check(false, "the pair did not swing", drop);
         return Check(worst < 0.001f, "largest separation", worst);
       }},
      {"distance joint keeps between min and max",
       [] {
         for (float start : {-1.5f, 1.5f}) {
           // Hanging below under gravity; pushed towards the hook without gravity.
           WorldPtr w(NewWorld());
           if (start > 0) w->SetGravity({0, 0, 0});
           Actor* hook = Make(w, Box(0.1f, 0.1f, 0.1f, 0), Pose::At(0, 5, 0), nullptr);
           BodyDesc b = Body(1);
           Actor* ball = Make(w, Sphere(0.1f), Pose::At(0.01f, 5 + start, 0), &b);
           JointDesc d = MakeDesc(JointKind::Distance, hook, ball, {0, 5, 0}, {1, 0, 0});
           // Moved to the ball's centre so that the joint's length is the distance measured below.
           // It starts at 1.5, slack between the limits of 1 and 2.
           d.localAnchor[1] = {0, 0, 0};
           d.distance.flags = DISTANCE_MIN | DISTANCE_MAX;
           d.distance.minDistance = 1;
           d.distance.maxDistance = 2;
           w->CreateJoint(d);
           Advance(w, 2.0f, [&] {
             Vec3 t = ball->GetGlobalPose().t;
             float l = std::sqrt(t.x * t.x + (t.y - 5) * (t.y - 5) + t.z * t.z);
             // Dividing by the length l gives a steady 10 N towards the hook wherever the ball is.
             if (start > 0) ball->AddForce({-10 * t.x / l, -10 * (t.y - 5) / l, -10 * t.z / l});
           });
           Pose p = ball->GetGlobalPose();
           float len = std::sqrt(p.t.x * p.t.x + (p.t.y - 5) * (p.t.y - 5) + p.t.z * p.t.z);
           float want = start < 0 ? 2.0f : 1.0f;
           if (std::fabs(len - want) > 0.01f) return Check(false, start < 0 ? "hangs at max" : "rests at min", len);
         }
         return std::string();
       }},
  };
  for (const auto& [name, run] : cases) {
    // The trace puts the case name into the failure message, and the expectation below does not
    // stop the loop.
    SCOPED_TRACE(name);
    std::string fault = run();
    EXPECT_TRUE(fault.empty()) << fault;
  }
}

TEST(PhlJoint, DescriptorRoundTripAndRefusals) {
  WorldPtr w(NewWorld());
  Actor* fixedBox = Make(w, Box(0.1f, 0.1f, 0.1f, 0), Pose::At(0, 0, 0), nullptr);
  BodyDesc b = Body(1);
  Actor* body = Make(w, Box(0.2f, 0.2f, 0.2f), Pose::At(1, 0, 0), &b);
  for (int k = 0; k < kJointKindCount; ++k) {
    SCOPED_TRACE(k);
    JointDesc d = MakeDesc(JointKind(k), fixedBox, body, {0.5f, 0, 0}, {0, 0, 1});
    d.classWord = 0x1234u + k;
    d.maxForce = 100;
    d.projectionMode = 1;
    // Fills the kind-specific bytes with a pattern that differs by kind, cut to 8 bits, so a byte
    // lost or moved on the way shows up.
    for (int i = 0; i < 280; ++i) d.typeData[i] = uint8_t(i * 7 + k);
    if (k == int(JointKind::Pulley)) d.pulley.ratio = 2;
    if (k == int(JointKind::Distance)) d.distance.flags = 0;
    Joint* j = w->CreateJoint(d);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->GetState(), JOINT_SIMULATING);
    JointDesc out;
    j->SaveToDesc(out);
    // Compares raw bytes, so fields a kind has no use for must survive too. Loading the result and
    // saving again must change nothing.
    EXPECT_EQ(std::memcmp(&out, &d, sizeof(d)), 0);
    j->LoadFromDesc(out);
    JointDesc again;
    j->SaveToDesc(again);
    EXPECT_EQ(std::memcmp(&again, &d, sizeof(d)), 0);
    w->ReleaseJoint(j);
  }
  EXPECT_EQ(w->GetJointCount(), 0);
  JointDesc bad = MakeDesc(JointKind::Revolute, fixedBox, body, {0, 0, 0}, {0, 0, 1});
  bad.kind = 10;
  EXPECT_EQ(w->CreateJoint(bad), nullptr);
  // Two static actors are refused because neither could move, and a null actor is refused even
  // beside a dynamic body.
  Actor* other = Make(w, Box(0.1f, 0.1f, 0.1f, 0), Pose::At(3, 0, 0), nullptr);
  EXPECT_EQ(w->CreateJoint(MakeDesc(JointKind::Fixed, fixedBox, other, {0, 0, 0}, {1, 0, 0})), nullptr);
  EXPECT_EQ(w->CreateJoint(MakeDesc(JointKind::Fixed, nullptr, body, {0, 0, 0}, {1, 0, 0})), nullptr);
  // Releasing an actor unbinds its joints.
  Joint* j = w->CreateJoint(MakeDesc(JointKind::Fixed, fixedBox, body, {0, 0, 0}, {1, 0, 0}));
  w->ReleaseActor(body);
  // The joint outlives its actor as an object that can still be asked for its state, and the step
  // below must cope with it.
  EXPECT_EQ(j->GetState(), JOINT_UNBOUND);
  w->Simulate(1.0f / 60);
}

namespace {

struct BreakSink : EventSink {
  bool answer = false;
  int calls = 0;
  World* world = nullptr;
  // The return value decides: true breaks the joint, false keeps it, and the question comes again
  // while the load is too high.
  bool OnJointBreak(Joint* j, float force, float) override {
    ++calls;
    lastForce = force;
    return answer;
  }
  float lastForce = 0;
};

}  // namespace

TEST(PhlJoint, BreakAsksTheSinkInline) {
  for (bool answer : {false, true}) {
    SCOPED_TRACE(answer);
    WorldPtr w(NewWorld());
    BreakSink sink;
    sink.answer = answer;
    w->SetEventSink(&sink);
    Actor* hook = Make(w, Box(0.1f, 0.1f, 0.1f, 0), Pose::At(0, 5, 0), nullptr);
    BodyDesc b = Body(10);
    Actor* load = Make(w, Box(0.2f, 0.2f, 0.2f), Pose::At(0, 4, 0), &b);
    JointDesc d = MakeDesc(JointKind::Fixed, hook, load, {0, 4.5f, 0}, {1, 0, 0});
    d.maxForce = 50;  // the load weighs 98 N
    Joint* j = w->CreateJoint(d);
    Advance(w, 1.0f);
    float y = load->GetGlobalPose().t.y;
    if (answer) {
      EXPECT_EQ(j->GetState(), JOINT_BROKEN);
      EXPECT_EQ(sink.calls, 1);
      // The sink is given the force needed to hold the load, 10 x 9.81 N, and not the limit of 50.
      EXPECT_NEAR(sink.lastForce, 98.1f, 5);
      EXPECT_LT(y, 0);  // fell away
    } else {
      EXPECT_EQ(j->GetState(), JOINT_SIMULATING);
      EXPECT_GT(sink.calls, 1);  // asked again after each sub-step over the limit
      // The limit does not cap the joint's force: with a refusing sink the full 98 N still holds
      // the load.
      EXPECT_NEAR(y, 4, 0.01f);
    }
  }
}

namespace {

// The joint-driven vehicle on a static ground box.
struct Vehicle : JointVehicle {
  Vehicle() : JointVehicle([](const WorldPtr& w) { Make(w, Box(500, 0.5f, 500), Pose::At(0, -0.5f, 0), nullptr); }) {}
};

}  // namespace

TEST(PhlJoint, JointDrivenVehicle) {
  {
    Vehicle v;
    v.Drive(16.7f, 3000);
    Advance(v.w, 2.0f);
    // Both bounds matter: after 2 s the vehicle must be well under way, yet still short of its
    // final 10 m/s.
    EXPECT_GT(v.Speed(), 5);
    EXPECT_LT(v.Speed(), 9.5f);
    Advance(v.w, 4.0f);
    EXPECT_NEAR(v.Speed(), 10, 0.5f);
    // Straight on: at most 0.2 m sideways and 1 degree of heading over the first 50 m.
    Vehicle s;
    s.Drive(16.7f, 3000);
    float worstDrift = 0, worstHeading = 0;
    // Ends at 50 m, or after 20 s so that a stuck vehicle fails the check below instead of looping
    // for ever.
    for (int i = 0; i < 60 * 20 && s.At().t.x < 50; ++i) {
      s.w->Simulate(1.0f / 60);
      worstDrift = std::max(worstDrift, std::fabs(s.At().t.z));
      worstHeading = std::max(worstHeading, std::fabs(s.Heading()));
    }
    EXPECT_GE(s.At().t.x, 50);
    EXPECT_LT(worstDrift, 0.2f);
    EXPECT_LT(worstHeading / kDeg, 1);
    // Braking from 10 m/s.
    Advance(s.w, 3.0f);
    // Without this starting speed the stopping distance would mean nothing. From 10 m/s, 4 to 12 m
    // matches a steady braking of about 12.5 to 4.2 m/s2.
    ASSERT_NEAR(s.Speed(), 10, 0.5f);
    float start = s.At().t.x;
    s.Drive(0, 5000);
    Advance(s.w, 4.0f);
    EXPECT_LT(std::fabs(s.Speed()), 0.05f);
    float stop = s.At().t.x - start;
    EXPECT_GT(stop, 4);
    EXPECT_LT(stop, 12);
  }
  {
    // Turning: the rear axle's path radius against wheelbase / tan(20 degrees).
    Vehicle v;
    // Ideal steering without slip: 1 / tan 20 degrees is 2.75, so the radius is 2.75 wheelbases.
    // Real wheels slip sideways in a turn, so 20 % either way is allowed.
    float expected = Vehicle::kWheelbase / std::tan(20 * kDeg);
    EXPECT_NEAR(v.TurnRadius(20), expected, 0.2f * expected);
  }
}
