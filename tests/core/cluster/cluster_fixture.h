// The cluster tests' fixture over the test world of cluster_world.h.
#pragma once

#include <gtest/gtest.h>

#include "cluster_world.h"

// The test world in a fresh root cluster for each test.
class ClusterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = New<TScopedRootCluster>();
        cluster = root->cluster;
        world = New<TTestWorld>();
    }
    void TearDown() override
    {
        Delete(world);
        Delete(root);
    }

    TScopedRootCluster* root = nullptr;
    TCluster* cluster = nullptr;
    TTestWorld* world = nullptr;
};
