// Merging a model's static pieces: one mesh with one surface per material in place of many mesh nodes.
#pragma once

namespace engine {

class Node3D;

/// Merges the static mesh pieces below `root` (a model that is shown, not moved piece by piece) into one
/// mesh node per set of render layers and shadow casting, named "MergedMesh" (then "MergedMesh2", ...),
/// directly under `root` at the identity: its mesh holds one surface per material, made of every piece's
/// surfaces drawn with that material, carried into `root`'s space. So a renderer draws the model with one
/// call per material instead of one per piece and surface, and the picture stays the same.
///
/// A piece is merged when it is a visible MeshInstance3D without children, reached from `root` through
/// Node3Ds only (visible, not top-level, not under a Skeleton3D or BoneAttachment3D), without a material
/// overlay, whose mesh has only triangle surfaces without bone weights or blend shapes, each drawn with a
/// StandardMaterial3D that is not a billboard (or with no material). Everything else stays as it was, and
/// nothing is merged in a model that holds a ClipPlayer or an AnimationGraph (its clips address pieces by
/// path), or where fewer than two pieces qualify. The merged pieces are freed; `root` must not be in a tree
/// yet. Returns the number of pieces merged.
int merge_static_meshes(Node3D& root);

}  // namespace engine
