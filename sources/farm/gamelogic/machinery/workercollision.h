#pragma once
// The hired workers' collision group: a machine a worker drives, and the implement it pulls, collide as
// the workers' group; coupling lets an implement go from it again.

class TNode;

enum : int
{
    kWorkerGroup = 22,
};

// Puts every collision shape of the node tree into the worker group (on) or back (off).
void SetWorkerCollision(TNode* node, int on);
// The same under the physics lock.
void SetWorkerCollisionLocked(TNode* node, int on);
