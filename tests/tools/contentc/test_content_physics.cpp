// Physics objects of a manifest: built with the dynamics manager's classes and loaded back.

#include "ageia/dynamics.h"
#include "content_fixture.h"

// Compiles physics settings, materials, bodies, geometries and a joint, loads them into the
// dynamics manager and checks the stored descriptions and the links between them. Bodies,
// geometries and joints take their places from scene nodes, so the expected frames follow from the
// node positions in the manifest. The second test places one geometry on a node further down the
// hierarchy and expects the offset between that node and the body's node.
TEST_F(ContentTest, PhysicsObjectsLoadBackIntoTheDynamicsManager)
{
    Write("m.toml", "[repository]\nid = 44\n"
                    "[physics]\ngravity = [0.0, -5.0, 0.0]\nsteps = 60\nmax_steps = 4\n"
                    "group_collision = [[2, 1, true]]\n"
                    "[[physics_material]]\nname = \"rubber\"\nstatic_friction = 0.9\nfriction_combine = \"max\"\n"
                    "[[node]]\nname = \"Car\"\nposition = [0.0, 1.0, 0.0]\n"
                    "[[node]]\nname = \"Wheel\"\nposition = [1.0, 0.5, 0.0]\n"
                    "[[node]]\nname = \"Axle\"\nparent = \"Car\"\nposition = [1.0, -0.5, 0.0]\n"
                    "[[body]]\nnode = \"Car\"\nmass = 1000.0\niterations = 16\n"
                    "[[body]]\nnode = \"Wheel\"\nmass = 20.0\n"
                    "[[geometry]]\nnode = \"Car\"\nbody = \"Car\"\ntype = \"box\"\nsize = [2.0, 0.5, 1.0]\n"
                    "[[geometry]]\nnode = \"Wheel\"\nbody = \"Wheel\"\ntype = \"capsule\"\nsize = [0.5, 0.2, 0.0]\n"
                    "material = \"rubber\"\n"
                    "[[joint]]\nnode = \"Axle\"\ntype = \"revolute\"\nbody_a = \"Car\"\nbody_b = \"Wheel\"\n"
                    "motor = [10.0, 500.0, 1.0]\nlimits = [-45.0, 45.0]\nbreakable = [1e5, 2e5]\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    TNxDynamicsManager* d = gNxDynamicsManager;
    // Checked between compile and load, so that the counts below can come only from the repository
    // just loaded.
    ASSERT_EQ(d->bodies.GetCount(), 0);  // the compiler's objects went with its cluster
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);

    EXPECT_EQ(d->parameters.gravity[1], -5.0f);
    EXPECT_EQ(d->parameters.stepsPerSecond, 60.0f);
    EXPECT_EQ(d->parameters.maxSubSteps, 4);
    ASSERT_EQ(d->parameters.groupCollisionCount, 1);
    // The triple [2, 1, true] is packed into one number: 2 in the lowest bits, 1 shifted up by 5
    // and the flag at bit 10, which gives 2 + 32 + 1024 = 1058 = 0x0422.
    EXPECT_EQ(d->parameters.groupCollision[0], 0x0422);
    ASSERT_EQ(d->materials.GetCount(), 1);
    // The manifest's first material gets index 1, not 0. The wheel's geometry refers to its
    // material by this same number further down.
    EXPECT_EQ(d->materials[0]->index, 1);
    EXPECT_EQ(d->materials[0]->desc.staticFriction, 0.9f);
    EXPECT_EQ(d->materials[0]->desc.frictionCombineMode, 3u);
    ASSERT_EQ(d->bodies.GetCount(), 2);
    TDynamicsBody* car = d->bodies[0];
    TDynamicsBody* wheel = d->bodies[1];
    EXPECT_EQ(car->desc.mass, 1000.0f);
    EXPECT_EQ(car->desc.solverIterationCount, 16u);
    ASSERT_EQ(car->geometryCount, 1);
    EXPECT_EQ(car->aGeometry[0]->type, kGeometryBox);
    EXPECT_EQ(car->aGeometry[0]->desc.boxDimensions.z, 1.0f);
    ASSERT_EQ(wheel->geometryCount, 1);
    // What 'size' means depends on the type: for a capsule its first number is the radius, while
    // for the box above the three numbers are the dimensions.
    EXPECT_EQ(wheel->aGeometry[0]->desc.capsule.radius, 0.5f);
    EXPECT_EQ(wheel->aGeometry[0]->desc.material, 1);
    ASSERT_NE(car->pNode, nullptr);
    EXPECT_EQ(car->pNode->GetName(), TName("Car"));

    ASSERT_EQ(d->joints.GetCount(), 1);
    TDynamicsJoint* j = d->joints[0];
    EXPECT_EQ(j->type, 8);
    EXPECT_EQ(j->pBodyA, car);
    EXPECT_EQ(j->pBodyB, wheel);
    // A body keeps separate list heads for the joints that use it as body A and as body B, so the
    // one joint has to appear in the car's first list and the wheel's second.
    EXPECT_EQ(car->jointAFirst, j);
    EXPECT_EQ(wheel->jointBFirst, j);
    EXPECT_EQ(j->joint, nullptr);
    EXPECT_EQ(j->pNode->GetName(), TName("Axle"));
    // Giving 'limits' and 'motor' is enough to switch both on; the manifest sets no flags itself.
    EXPECT_EQ(j->desc.revolute.flags, uint32_t(phl::REVOLUTE_LIMIT | phl::REVOLUTE_MOTOR));
    EXPECT_EQ(j->desc.revolute.motor.velTarget, 10.0f);
    EXPECT_EQ(j->desc.revolute.motor.freeSpin, 1);
    // Limits are written in degrees and stored in radians: 45 * pi / 180 = 0.785398.
    EXPECT_NEAR(j->desc.revolute.high.value, 0.785398f, 1e-5f);
    // The second number of 'breakable' is the torque at which the joint gives way.
    EXPECT_EQ(j->desc.maxTorque, 2e5f);
    // Body frames relative to the joint's node: the car 1 m before and 0.5 m above the axle.
    EXPECT_NEAR(j->bodyAFrame.m[3][0], -1.0f, 1e-6f);
    // The axle is a child of the car at (1, -0.5, 0), so seen from the axle the car lies at (-1,
    // 0.5, 0). Row 3 of the matrix holds the translation.
    EXPECT_NEAR(j->bodyAFrame.m[3][1], 0.5f, 1e-6f);
    // The axle's place in the world is (0, 1, 0) + (1, -0.5, 0) = (1, 0.5, 0), exactly where the
    // wheel stands, so the wheel has no offset.
    EXPECT_NEAR(j->bodyBFrame.m[3][0], 0.0f, 1e-6f);
    EXPECT_TRUE(j->restMatrix == j->pNode->GetLocalMatrix());
}

// A geometry whose node is not its body's sits at that node's place relative to the body: shifted
// and turned as the node is, whatever lies between them.
TEST_F(ContentTest, AGeometryOnAnotherNodeTakesThatNodesPlaceInItsBody)
{
    // The car is moved and turned by 30 degrees on purpose: neither may show up in a pose that is
    // relative to the body.
    Write("m.toml", "[repository]\nid = 45\n"
                    "[[node]]\nname = \"Car\"\nposition = [3.0, 1.0, 0.0]\nrotation = [0.0, 30.0, 0.0]\n"
                    "[[node]]\nname = \"Hub\"\nparent = \"Car\"\nposition = [1.0, -0.5, 2.0]\n"
                    "[[node]]\nname = \"Tyre\"\nparent = \"Hub\"\nrotation = [0.0, 0.0, 90.0]\n"
                    "[[body]]\nnode = \"Car\"\nmass = 1000.0\n"
                    "[[geometry]]\nnode = \"Car\"\nbody = \"Car\"\ntype = \"box\"\nsize = [2.0, 0.5, 1.0]\n"
                    "[[geometry]]\nnode = \"Tyre\"\nbody = \"Car\"\ntype = \"capsule\"\nsize = [0.5, 0.2, 0.0]\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    TNxDynamicsManager* d = gNxDynamicsManager;
    ASSERT_EQ(d->bodies.GetCount(), 1);
    ASSERT_EQ(d->bodies[0]->geometryCount, 2);
    // Geometries keep the manifest's order within their body, so 0 is the box and 1 the capsule.
    const TMatrix own = __MatrixFromPose(d->bodies[0]->aGeometry[0]->desc.localPose);
    EXPECT_TRUE(own == TMatrix::cIdentity) << "on the body's node: no offset";
    const TMatrix tyre = __MatrixFromPose(d->bodies[0]->aGeometry[1]->desc.localPose);
    TMatrix expected;
    expected.SetRotationZ(90.0f);
    // The tyre has a rotation but no position and the hub a position but no rotation, so together
    // they give a 90 degree turn placed at the hub's (1, -0.5, 2).
    expected.SetTranslation(TVector(1.0f, -0.5f, 2.0f));
    // Covers the three rotation rows and the translation row; the fourth column is left out.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(tyre.m[r][c], expected.m[r][c], 1e-5f) << r << "," << c;
}
