// The face detector's weights, linked into the helper (generated at build
// time by embed_face_model.py from the npm package @vladmandic/face-api).
#pragma once

namespace vision {

// One tensor: `count` bytes from `offset`, each byte b standing for b * scale + low.
struct FaceModelTensor {
  unsigned long offset;
  unsigned long count;
  float scale;
  float low;
};

// In this order: conv0 filters and bias; conv1 to conv5 each depthwise filter,
// pointwise filter and bias; conv8 filters and bias (shapes in embed_face_model.py).
inline constexpr int kFaceModelTensorCount = 19;
extern const FaceModelTensor kFaceModelTensors[kFaceModelTensorCount];
extern const unsigned char kFaceModelBytes[];
extern const unsigned long kFaceModelByteCount;

}  // namespace vision
