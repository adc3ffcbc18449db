// SPDX-License-Identifier: Apache-2.0
// The simulated server of the build tree for one test, with its invocation
// log; a server that cannot start fails the test where it is made.
#ifndef VXDMP_TESTS_TEST_SERVER_H
#define VXDMP_TESTS_TEST_SERVER_H

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "SimulatedServer.h"

inline std::unique_ptr<vxsim::SimulatedServer> simulatedServer(const std::string& topology) {
    vxsim::SimulatedServer::Setup setup;
    setup.simulatorDir = VXSIM_DIR;
    setup.topologyText = topology;
    setup.logInvocations = true;
    setup.folderPrefix = "vxdmp-test";
    std::string problem;
    auto server = vxsim::SimulatedServer::prepare(setup, problem);
    if (!server) {
        throw std::runtime_error("cannot start the simulated server: " + problem);
    }
    server->injectFault("");
    return server;
}

inline std::string exampleTopology() {
    std::string text;
    std::string problem;
    if (!vxsim::readTopologyFile(EXAMPLE_TOPOLOGY, text, problem)) {
        throw std::runtime_error(problem);
    }
    return text;
}

#endif
