/*
 * Checks the camera's projection, view, picking and clipping against numbers worked out by hand,
 * and the camera manager against cameras placed on known nodes. The fixture hangs one camera on a
 * node and fixes the device at 1280 x 720. Field of view comes first, then the projection, then
 * the update, because the update multiplies the view with the projection already stored. The
 * device size is shared by all cameras, so a test that changes it sets it back. Nodes only point
 * at cameras, so teardown detaches them before either side goes away.
 */
#include <cmath>
#include <vector>

#include "../node/node_fixture.h"
#include "engine/render/camera.h"

namespace {

const double kPi = 3.14159265358979323846;

// Cameras of the test's own, in an array like the device implementation keeps.
class TTestCameraManager : public TCameraManager
{
public:
    // An empty list gives null here, while GetCameraAt indexes without a check and relies on
    // callers staying below GetCameraCount.
    TCamera* GetDefaultCamera() override { return cameras.empty() ? nullptr : cameras[0]; }
    int GetCameraCount() override { return static_cast<int>(cameras.size()); }
    TCamera* GetCameraAt(int index) override { return cameras[index]; }
    std::vector<TCamera*> cameras;
};

// The node test world (registration open, nodes of the test's own) with a camera on a node.
class CameraTest : public NodeTest
{
protected:
    void SetUp() override
    {
        // The node world must exist before MakeNode is called, and the device size before a test
        // derives one angle from the other.
        NodeTest::SetUp();
        __SetCameraDeviceSize(1280, 720);
        node = MakeNode("camera");
        node->AddObject(&camera);
    }
    void TearDown() override
    {
        // These cameras come from new, so they are taken off their nodes and then deleted; a node
        // must not keep a pointer to a deleted object. The fixture's own camera is a member and is
        // only detached.
        for (TCamera* c : extraCameras)
        {
            if (c->pNode)
                c->pNode->DeleteObject(c);
            delete c;
        }
        if (camera.pNode)
            camera.pNode->DeleteObject(&camera);
        NodeTest::TearDown();
    }
    // A camera at the origin looking down +Z with a 90-degree horizontal angle on the device.
    void Perspective(float nearValue = 1.0f, float farValue = 1000.0f)
    {
        // The -1 asks for the vertical angle to be derived from the horizontal one, here 90 * 720
        // / 1280 = 50.625 degrees.
        camera.SetFieldOfView(-1.0f, 90.0f, nearValue, farValue);
        camera.UpdateProjection(1280, 720);
        camera.Update();
    }

    TCamera camera;
    TNode* node = nullptr;
    std::vector<TCamera*> extraCameras;
};

}  // namespace

TEST_F(CameraTest, PrototypeAndClass)
{
    // Asking twice must yield the same object, a zeroed camera on no node.
    TCamera* prototype = TCamera::GetPrototype();
    EXPECT_EQ(prototype, TCamera::GetPrototype());
    EXPECT_EQ(prototype->className, TName("TCamera"));
    EXPECT_EQ(prototype->pNode, nullptr);
    EXPECT_EQ(prototype->flags, 0u);
    EXPECT_EQ(prototype->farDistance, 0.0f);
    TClassInfo* info = gCluster->GetClassInfo(kClassCamera);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetRecordSize(), 308);
    EXPECT_EQ(info->GetPrototype(), prototype);
    EXPECT_EQ(info->GetWordCount(), 1);
}

TEST_F(CameraTest, FieldOfViewScalesWithTheAspect)
{
    // The flag is set beforehand so that the test can see SetFieldOfView clear it.
    camera.flags = kCameraOrthographic;
    camera.SetFieldOfView(-1.0f, 90.0f, 1.0f, 1000.0f);
    // The angle itself is scaled by the aspect, not its tangent: 90 * 720 / 1280 = 50.625.
    EXPECT_FLOAT_EQ(camera.fovVertical, 50.625f);
    EXPECT_FLOAT_EQ(camera.fovHorizontal, 90.0f);
    EXPECT_EQ(camera.flags & kCameraOrthographic, 0u);
    EXPECT_EQ(camera.mode, kProjectionExplicit);
    // Explicit angles put -1 in the film values, so the lens and aperture no longer describe the
    // view.
    EXPECT_EQ(camera.focalLength, -1.0f);
    EXPECT_EQ(camera.apertureWidth, -1.0f);
    EXPECT_EQ(camera.apertureHeight, -1.0f);
    EXPECT_EQ(camera.nearDistance, 1.0f);
    EXPECT_EQ(camera.farDistance, 1000.0f);

    camera.SetFieldOfView(45.0f, -1.0f, 0.5f, 100.0f);
    // The other direction: 45 * 1280 / 720 = 80.
    EXPECT_FLOAT_EQ(camera.fovHorizontal, 80.0f);
    // With both angles given neither is derived, even though 30 : 40 does not match the device's
    // aspect.
    camera.SetFieldOfView(30.0f, 40.0f, 0.5f, 100.0f);
    EXPECT_EQ(camera.fovVertical, 30.0f);
    EXPECT_EQ(camera.fovHorizontal, 40.0f);
}

TEST_F(CameraTest, ExplicitProjection)
{
    Perspective(2.0f, 500.0f);
    const TMatrix& p = camera.projection;
    EXPECT_NEAR(p.m[0][0], -1.0f, 1e-6f);  // mirrored x, 1 / tan(45)
    // Dividing by 360 halves the angle and turns it into radians in one step: 1 / tan(25.3125
    // degrees) is about 2.114.
    EXPECT_NEAR(p.m[1][1], 1.0 / std::tan(50.625 * kPi / 360.0), 1e-5);
    EXPECT_NEAR(p.m[2][2], 500.0f / 498.0f, 1e-6f);
    // This 1 copies the view depth into w, which the later division uses.
    EXPECT_EQ(p.m[2][3], 1.0f);
    // With the entry above it maps near to 0 and far to w: at z = 500, (500 * 500 - 2 * 500) / 498
    // = 500, and 500 / 500 = 1.
    EXPECT_NEAR(p.m[3][2], -2.0f * 500.0f / 498.0f, 1e-5f);
    EXPECT_EQ(p.m[3][3], 0.0f);
    EXPECT_EQ(p.m[0][1], 0.0f);
    // Depth 0 on the near plane, 1 on the far plane.
    EXPECT_NEAR(camera.WorldToScreen(TVector(0, 0, 2)).z, 0.0f, 1e-6f);
    EXPECT_NEAR(camera.WorldToScreen(TVector(0, 0, 500)).z, 1.0f, 1e-6f);
}

TEST_F(CameraTest, OrthographicDepths)
{
    camera.flags = kCameraOrthographic;
    camera.orthoHalfSize = 10.0f;
    camera.UpdateProjection(1280, 720);
    const TMatrix& p = camera.projection;
    // Both axes are 1 / 10 whatever the device's aspect, and x is not mirrored as it is in
    // perspective.
    EXPECT_FLOAT_EQ(p.m[0][0], 0.1f);
    EXPECT_FLOAT_EQ(p.m[1][1], 0.1f);
    // Depth is 0.5 - 0.05 * z, so it falls as z grows: z = -10 gives 1 and z = 10 gives 0, the
    // reverse of the perspective case.
    EXPECT_FLOAT_EQ(p.m[2][2], -0.05f);
    EXPECT_FLOAT_EQ(p.m[3][2], 0.5f);
    EXPECT_EQ(p.m[3][3], 1.0f);
    EXPECT_EQ(p.m[3][0], 0.0f);
    camera.Update();
    EXPECT_FLOAT_EQ(camera.WorldToScreen(TVector(0, 0, -10)).z, 1.0f);
    EXPECT_FLOAT_EQ(camera.WorldToScreen(TVector(0, 0, 10)).z, 0.0f);
    EXPECT_FLOAT_EQ(camera.WorldToScreen(TVector(0, 0, 0)).z, 0.5f);
}

TEST_F(CameraTest, FilmCameraFits)
{
    // 35 mm lens on a 1.417 x 0.945 inch aperture (aspect 1.5).
    camera.focalLength = 35.0f;
    camera.apertureWidth = 1.417f;
    camera.apertureHeight = 0.945f;
    camera.nearDistance = 1.0f;
    camera.farDistance = 100.0f;
    // The lens is in millimetres and the aperture in inches; 0.03937 inches per millimetre makes
    // 35 mm about 1.378 inches.
    const double f = 35.0 * 0.03937;
    const double h = 2.0 * std::atan(1.417 / 2.0 / f);  // radians
    const double v = 2.0 * std::atan(0.945 / 2.0 / f);
    // One angle keeps the lens's own tangent and the other is rescaled to the device's aspect.
    // Fill chooses by comparing aspects: 1280 / 720 = 1.78 is wider than 1.5 and keeps the
    // horizontal angle, while 800 / 800 = 1 is narrower and keeps the vertical one.
    struct
    {
        int32_t mode;
        int width, height;
        double tanHalfH, tanHalfV;
    } cases[] = {
        {kProjectionHorizontal, 1280, 720, std::tan(h / 2), std::tan(h / 2) * 720.0 / 1280.0},
        {kProjectionVertical, 1280, 720, std::tan(v / 2) * 1280.0 / 720.0, std::tan(v / 2)},
        {kProjectionFill, 1280, 720, std::tan(h / 2), std::tan(h / 2) * 720.0 / 1280.0},  // wider than 1.5
        {kProjectionFill, 800, 800, std::tan(v / 2), std::tan(v / 2)},                     // narrower
    };
    for (const auto& c : cases)
    {
        camera.mode = c.mode;
        camera.UpdateProjection(c.width, c.height);
        // The angle fields hold the lens's own angles in every mode; the fit to the device shows
        // only in the projection.
        EXPECT_NEAR(camera.fovHorizontal, h * 180.0 / kPi, 1e-3) << c.mode;
        EXPECT_NEAR(camera.fovVertical, v * 180.0 / kPi, 1e-3) << c.mode;
        EXPECT_NEAR(camera.projection.m[0][0], -1.0 / c.tanHalfH, 1e-4) << c.mode << " " << c.width;
        EXPECT_NEAR(camera.projection.m[1][1], 1.0 / c.tanHalfV, 1e-4) << c.mode << " " << c.width;
    }
}

TEST_F(CameraTest, UpdateBuildsViewAndViewProjection)
{
    TMatrix world;
    world.SetRotationY(30);
    world.SetTranslation(TVector(5, 6, 7));
    // The node is placed before Perspective, whose Update takes the node's world matrix into the
    // camera.
    node->SetLocalMatrix(world, TName());
    Perspective();
    ExpectMatrixNear(camera.worldMatrix, world);
    TMatrix id;
    // The view is the inverse of the world matrix, so their product must be the identity.
    id.SetProduct4x4(camera.view, world);
    ExpectMatrixNear(id, TMatrix::cIdentity);
    TMatrix vp;
    // Translation sits in row 3, so points multiply from the left and the view comes before the
    // projection.
    vp.SetProduct4x4(camera.view, camera.projection);
    ExpectMatrixNear(camera.viewProjection, vp);
    // The address is compared: Update returns the camera's own projection, not a copy.
    EXPECT_EQ(&camera.Update(), &camera.projection);

    // A camera on no node counts as standing at the origin, unrotated.
    TCamera unattached;
    unattached.Update();
    EXPECT_EQ(unattached.worldMatrix, TMatrix::cIdentity);
}

TEST_F(CameraTest, WorldToScreenRounding)
{
    Perspective();
    TVector centre = camera.WorldToScreen(TVector(0, 0, 10));
    EXPECT_FLOAT_EQ(centre.x, 640.0f);
    EXPECT_FLOAT_EQ(centre.y, 360.0f);
    // The returned w is the view depth, 10 units here.
    EXPECT_FLOAT_EQ(centre.w, 10.0f);
    // Odd device sizes: the halves are integer divisions.
    __SetCameraDeviceSize(1279, 719);
    // The projection is not rebuilt, because the device size is read at the time of the call: 1279
    // / 2 = 639 and 719 / 2 = 359.
    centre = camera.WorldToScreen(TVector(0, 0, 10));
    EXPECT_FLOAT_EQ(centre.x, 639.0f);
    EXPECT_FLOAT_EQ(centre.y, 359.0f);
    __SetCameraDeviceSize(1280, 720);
    // The x axis is mirrored: +x in view space lands left of the centre; +y lands above it.
    const TVector right = camera.WorldToScreen(TVector(10, 0, 10));
    // At depth 10 a 45-degree half angle reaches x = 10, so the point lands at -1 and (-1 + 1) *
    // 640 = 0, the left edge.
    EXPECT_FLOAT_EQ(right.x, 0.0f);
    const TVector up = camera.WorldToScreen(TVector(0, 1, 10));
    EXPECT_LT(up.y, 360.0f);
    // A point on the camera plane (w = 0) is divided by 1.
    const TVector plane = camera.WorldToScreen(TVector(2, 0, 0));
    EXPECT_EQ(plane.w, 1.0f);
    // The mirrored x of -2 stays undivided, which gives -640, off the screen but finite.
    EXPECT_FLOAT_EQ(plane.x, (-2.0f + 1.0f) * 640.0f);
}

TEST_F(CameraTest, PickRays)
{
    TMatrix world;
    world.SetRotationY(90);  // looking down +X
    world.SetTranslation(TVector(1, 2, 3));
    node->SetLocalMatrix(world, TName());
    Perspective();
    const TPickRay centre = camera.ScreenCenterToWorld(50.0f);
    EXPECT_FLOAT_EQ(centre.origin.x, 1.0f);
    EXPECT_FLOAT_EQ(centre.origin.z, 3.0f);
    EXPECT_EQ(centre.origin.w, 1.0f);
    EXPECT_NEAR(centre.direction[0], 1.0f, 1e-6f);
    EXPECT_NEAR(centre.direction[2], 0.0f, 1e-6f);
    EXPECT_EQ(centre.distance, 50.0f);

    // A point along the ray through a pixel projects back onto that pixel.
    const float pixels[][2] = {{320, 180}, {0, 0}, {1200, 700}};
    for (const auto& px : pixels)
    {
        const TPickRay ray = camera.ScreenToWorld(px[0], px[1], 10.0f);
        const float length = std::sqrt(ray.direction[0] * ray.direction[0] + ray.direction[1] * ray.direction[1] +
                                       ray.direction[2] * ray.direction[2]);
        EXPECT_NEAR(length, 1.0f, 1e-5f);
        // The direction has unit length, so 7 is the distance walked. Even for the corner pixel
        // (0, 0) that is a depth of about 4.7, well in front of the camera.
        const TVector p(ray.origin.x + ray.direction[0] * 7, ray.origin.y + ray.direction[1] * 7,
                        ray.origin.z + ray.direction[2] * 7);
        const TVector s = camera.WorldToScreen(p);
        EXPECT_NEAR(s.x, px[0], 1e-2f);
        EXPECT_NEAR(s.y, px[1], 1e-2f);
    }
}

TEST_F(CameraTest, BoxClipTests)
{
    // With a 45-degree half angle a point at depth z is inside the side planes while |x| <= z, and
    // depth runs from 1 to 100. The box from x = 5 to 15 at depth 10 to 12 therefore has corners
    // on both sides of a plane.
    Perspective(1.0f, 100.0f);
    TBoundingBox box;
    const struct
    {
        TVector minimum, maximum;
        int expected;
    } cases[] = {
        {TVector(-1, -1, 10), TVector(1, 1, 12), cClipInside},
        {TVector(-1, -1, 150), TVector(1, 1, 160), cClipOutside},    // behind the far plane
        {TVector(-1, -1, -12), TVector(1, 1, -10), cClipOutside},    // behind the camera
        {TVector(-1, -1, -1), TVector(1, 1, 1), cClipCrossing},      // contains the camera
        {TVector(200, -1, 10), TVector(210, 1, 12), cClipOutside},   // far to the side
        {TVector(-1, -1, 90), TVector(1, 1, 110), cClipCrossing},    // through the far plane
        {TVector(5, -1, 10), TVector(15, 1, 12), cClipCrossing},     // through a side plane
    };
    for (const auto& c : cases)
    {
        box.Set(c.minimum, c.maximum);
        EXPECT_EQ(camera.TestBox(box, TMatrix::cIdentity), c.expected) << c.minimum.x << "," << c.minimum.z;
    }
    // The box's world matrix moves it: the inside box pushed beyond the far plane.
    box.Set(TVector(-1, -1, 10), TVector(1, 1, 12));
    // Depth 10 to 12 becomes 210 to 212, past the far plane at 100.
    EXPECT_EQ(camera.TestBox(box, Translation(0, 0, 200)), cClipOutside);
}

TEST_F(CameraTest, ManagerCameras)
{
    TTestCameraManager manager;
    TNode* parent = MakeNode("rig");
    TNode* second = MakeNode("second");
    parent->SetLocalMatrix(Translation(100, 0, 0), TName());
    parent->AttachChild(node, 1);
    TCamera* other = new TCamera();
    extraCameras.push_back(other);
    second->AddObject(other);
    manager.cameras = {&camera, other};

    // Cameras are found by the name of the node they hang on; a name that matches none gives null.
    EXPECT_EQ(manager.FindCamera(TName("second")), other);
    EXPECT_EQ(manager.FindCamera(TName("camera")), &camera);
    EXPECT_EQ(manager.FindCamera(TName("nowhere")), nullptr);

    // With no camera chosen the manager returns the shared identity itself, hence the comparison
    // of addresses.
    EXPECT_EQ(&manager.GetCameraMatrix(), &TMatrix::cIdentity);
    manager.SetCamera(&camera);
    EXPECT_EQ(manager.GetCamera(), &camera);
    // The 100 comes from the parent node, so the matrix is the world matrix, not the local one.
    EXPECT_EQ(manager.GetCameraMatrix().m[3][0], 100.0f);

    second->SetLocalMatrix(Translation(0, 9, 0), TName());
    other->SetFieldOfView(60, 60, 1, 10);
    other->UpdateProjection(100, 100);
    manager.SetRenderCamera(other);  // also updates it
    EXPECT_EQ(manager.GetRenderCamera(), other);
    EXPECT_EQ(other->worldMatrix.m[3][1], 9.0f);
    EXPECT_EQ(manager.GetRenderCameraMatrix().m[3][1], 9.0f);

    // Shadow and cube-map passes draw with the manager's pass camera: the player's camera stays put.
    TMatrix projection = TMatrix::cIdentity;
    // One entry differs from the identity, so a pass camera that kept a default projection would
    // fail the comparison.
    projection.m[2][2] = 0.5f;
    const TMatrix playerLocal = node->local;
    manager.SetRenderCameraMatrices(Translation(3, 4, 5), projection);
    TCamera* pass = manager.GetPassCamera();
    ASSERT_NE(pass, nullptr);
    EXPECT_NE(pass, &camera);
    EXPECT_EQ(manager.GetRenderCamera(), pass);
    EXPECT_EQ(manager.GetCamera(), &camera);
    EXPECT_EQ(pass->projection, projection);
    ExpectMatrixNear(node->local, playerLocal);
    ExpectMatrixNear(pass->worldMatrix, Translation(3, 4, 5));
    TMatrix vp;
    // The view undoes the pass camera's placement at (3, 4, 5), hence the negated translation.
    vp.SetProduct4x4(Translation(-3, -4, -5), projection);
    ExpectMatrixNear(pass->viewProjection, vp);

    // The workers' copy: the active camera as it stood when recorded, untouched by later moves.
    manager.RecordFrameCamera();
    ASSERT_NE(manager.GetFrameCamera(), nullptr);
    EXPECT_EQ(manager.GetFrameCamera()->GetCameraWorld().m[3][0], 100.0f);
    parent->SetLocalMatrix(Translation(50, 0, 0), TName());
    EXPECT_EQ(manager.GetFrameCamera()->GetCameraWorld().m[3][0], 100.0f);
    // Recording with no active camera must give null, not leave the previous frame's copy in
    // place.
    manager.SetCamera(nullptr);
    manager.RecordFrameCamera();
    EXPECT_EQ(manager.GetFrameCamera(), nullptr);
}

TEST(CameraDeathTest, DeviceSizeMustBeKnown)
{
    // No fixture sets a size here, so the test clears it itself. EXPECT_DEATH runs its statement
    // in a child process, and the test carries on afterwards with the camera unchanged.
    __SetCameraDeviceSize(0, 0);
    TCamera camera;
    EXPECT_DEATH(camera.SetFieldOfView(-1, 90, 1, 10), "no device size");
    EXPECT_DEATH(camera.WorldToScreen(TVector(0, 0, 1)), "no device size");
    EXPECT_DEATH(camera.ScreenToWorld(10, 10, 1), "no device size");
    // Explicit angles and the centre ray do not need it.
    camera.SetFieldOfView(60, 90, 1, 10);
    EXPECT_EQ(camera.fovVertical, 60.0f);
    // The projection takes its size from the arguments, so the missing device size does not
    // matter.
    camera.UpdateProjection(100, 100);
    EXPECT_EQ(camera.ScreenCenterToWorld(5).distance, 5.0f);
    __SetCameraDeviceSize(1280, 720);
}
