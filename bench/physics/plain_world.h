// A plain Bullet world with the physics layer's solver settings (linear slop 0.01, two friction
// directions, 8 iterations, 0.4 s calm before sleep), for comparisons with phl::World.
#pragma once

#include <btBulletDynamicsCommon.h>

struct PlainWorld {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  PlainWorld() {
    world.setGravity(btVector3(0, -9.81f, 0));
    world.setForceUpdateAllAabbs(false);
    btContactSolverInfo& si = world.getSolverInfo();
    si.m_linearSlop = 0.01f;
    si.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS;
    si.m_numIterations = 8;
    gDeactivationTime = 0.4f;
  }
};
