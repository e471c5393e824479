// The 3D math of positional voices: distance level, reverb level, Doppler factor and the direction
// in the listener's frame.
#include "audio/audio.h"

#include <algorithm>
#include <cmath>

namespace audio {

namespace {
struct V3 {
  float x, y, z;
};
inline V3 Load(const float* v) { return {v[0], v[1], v[2]}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(V3 a) { return std::sqrt(Dot(a, a)); }
inline V3 Normalized(V3 a) {
  const float n = Length(a);
  return n > 1e-20f ? a * (1.0f / n) : V3{0, 0, 0};
}
}  // namespace

float EvaluateCurve(const CurvePoint* points, int count, float x) {
  if (count <= 0) return 1.0f;
  if (x <= points[0].distance) return points[0].level;
  for (int i = 1; i < count; ++i)
    if (x <= points[i].distance) {
      const CurvePoint& a = points[i - 1];
      const CurvePoint& b = points[i];
      const float span = b.distance - a.distance;
      return span > 0 ? a.level + (x - a.distance) / span * (b.level - a.level) : b.level;
    }
  return points[count - 1].level;
}

void Calculate(const Listener& listener, const Emitter& emitter, Spatial* out) {
  const V3 offset = Load(emitter.position) - Load(listener.position);
  const float distance = Length(offset);
  const float scaler = emitter.curveDistanceScaler > 0 ? emitter.curveDistanceScaler : 1.0f;
  const float x = distance / scaler;
  out->distance = distance;
  if (emitter.volumeCurve && emitter.curvePoints > 0)
    out->gain = EvaluateCurve(emitter.volumeCurve, emitter.curvePoints, x);
  else
    out->gain = distance > scaler ? scaler / distance : 1.0f;
  out->reverbLevel = std::clamp(1.0f - x, 0.0f, 1.0f);

  // The listener's frame: right = up x forward of the record. The engine's listener record carries
  // the camera's negative y axis as up, so this is the camera's negative x axis: the right of the
  // picture (the projection draws the camera's +x on the left). The frame's up is right x forward,
  // the camera's y axis: the top of the picture.
  const V3 forward = Normalized(Load(listener.forward));
  const V3 right = Normalized(Cross(Load(listener.up), forward));
  const V3 up = Cross(right, forward);
  if (distance > 1e-6f) {
    const V3 n = offset * (1.0f / distance);
    out->direction[0] = Dot(n, right);
    out->direction[1] = Dot(n, up);
    out->direction[2] = Dot(n, forward);
  } else {
    out->direction[0] = out->direction[1] = out->direction[2] = 0.0f;
  }

  // Doppler: the velocities along the line from the emitter to the listener, scaled, and kept
  // below the speed of sound.
  out->doppler = 1.0f;
  if (emitter.dopplerScaler > 0 && distance > 1e-6f) {
    const V3 toListener = offset * (-1.0f / distance);
    const float c = kSpeedOfSound;
    const float listenerSpeed = std::clamp(Dot(Load(listener.velocity), toListener) * emitter.dopplerScaler, -c, 0.999f * c);
    const float emitterSpeed = std::clamp(Dot(Load(emitter.velocity), toListener) * emitter.dopplerScaler, -c, 0.999f * c);
    out->doppler = (c - listenerSpeed) / (c - emitterSpeed);
  }
}

}  // namespace audio
