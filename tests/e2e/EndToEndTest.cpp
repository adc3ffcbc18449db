// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "ExpectedCommands.h"
#include "InProcessHost.h"
#include "LoadedPlugin.h"
#include "TestServer.h"
#include "WorkingFolder.h"

namespace {

using Invocations = std::vector<std::vector<std::string>>;

const std::vector<std::string> kExampleDevices = {"/dev/vx/dmp/emc0_01a2", "/dev/vx/dmp/emc0_01a3",
                                                  "/dev/vx/dmp/emc_clariion0_57",
                                                  "/dev/vx/dmp/emc_clariion0_58"};

class EndToEndTest : public ::testing::Test {
  protected:
    const probe::Plugin& plugin = loadedPlugin();
    std::unique_ptr<vxsim::SimulatedServer> server = simulatedServer(exampleTopology());
};

TEST_F(EndToEndTest, ListsTheExampleServersMultipathDevices) {
    std::vector<std::string> devices;
    ASSERT_TRUE(probe::listDevices(plugin, devices).ok);
    EXPECT_EQ(devices, kExampleDevices);

    // Six online disks: the listing, then one query per disk, in order.
    const Invocations expected = {
        {"vxdisk", "list"},
        {"vxdisk", "list", "emc0_01a2"},
        {"vxdisk", "list", "emc0_01a3"},
        {"vxdisk", "list", "emc_clariion0_57"},
        {"vxdisk", "list", "emc_clariion0_58"},
        {"vxdisk", "list", "sda"},
        {"vxdisk", "list", "sdf"},
    };
    EXPECT_EQ(server->takeInvocations(), expected);
}

TEST_F(EndToEndTest, ListsThePathsBeneathADevice) {
    const struct {
        std::string device;
        std::vector<std::string> paths;
    } cases[] = {
        {"/dev/vx/dmp/emc0_01a2", {"/dev/sdb", "/dev/sdj"}},
        {"/dev/vx/dmp/emc_clariion0_57", {"/dev/sdd", "/dev/sdn", "/dev/sdx", "/dev/sdah"}},
        {"/dev/vx/dmp/sdf", {"/dev/sdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        std::vector<std::string> paths;
        ASSERT_TRUE(probe::listPaths(plugin, c.device, paths).ok);
        EXPECT_EQ(paths, c.paths);
    }
}

TEST_F(EndToEndTest, AnswersWhetherADeviceIsMultipath) {
    const struct {
        std::string device;
        bool multipath;
    } cases[] = {
        {"/dev/vx/dmp/emc0_01a2", true},
        {"/dev/vx/dmp/emc_clariion0_58", true},
        {"/dev/vx/dmp/sdf", false},
        {"/dev/vx/dmp/sda", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        bool multipath = !c.multipath;
        ASSERT_TRUE(probe::askMultipath(plugin, c.device, multipath).ok);
        EXPECT_EQ(multipath, c.multipath);
    }
}

TEST_F(EndToEndTest, AnOfflinedDiskDropsOutOfTheList) {
    server->takeInvocations();
    ASSERT_TRUE(probe::takeOffline(plugin, "/dev/vx/dmp/emc0_01a3").ok);
    EXPECT_EQ(server->takeInvocations(), (Invocations{{"vxdisk", "offline", "emc0_01a3"}}));

    std::vector<std::string> devices;
    ASSERT_TRUE(probe::listDevices(plugin, devices).ok);
    std::vector<std::string> expected = kExampleDevices;
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(devices, expected);
}

TEST_F(EndToEndTest, AFailingVolumeManagerReachesTheErrorText) {
    server->injectFault(
        "args=vxdisk,list exit=11 stderr=VxVM%20vxdisk%20ERROR%20V-5-1-684%20IPC%20failure");
    char errorText[MAXMPIOERRORLEN];
    std::memset(errorText, 'x', sizeof errorText);
    char buffer[MAXMPIOPATHLEN];
    char* devices[] = {buffer};
    int32_t count = 1;
    EXPECT_EQ(plugin.getMPIODevices(nullptr, devices, &count, nullptr, errorText), -1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(std::string(errorText), "Error: cmd: '" + expected::onlineDiskListing() +
                                          "' failed with error: 'VxVM vxdisk ERROR V-5-1-684 IPC "
                                          "failure'");

    // The offline command runs alone, so its exit status counts even silent.
    server->injectFault("args=vxdisk,offline,* exit=11");
    std::memset(errorText, 'x', sizeof errorText);
    EXPECT_EQ(plugin.deleteMPIODevice(nullptr, "/dev/vx/dmp/emc0_01a2", nullptr, errorText), -1);
    EXPECT_EQ(std::string(errorText), "Error: cmd: '" + expected::offlineCommand("'emc0_01a2'") +
                                          "' failed with error: ''");
}

TEST_F(EndToEndTest, UnknownDevicesFailWithTheVolumeManagersText) {
    std::vector<std::string> paths;
    const probe::Outcome outcome = probe::listPaths(plugin, "/dev/vx/dmp/nope", paths);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "Error: cmd: '" + expected::subpathListing("'nope'") +
                                 "' failed with error: 'VxVM vxdmpadm ERROR V-5-1-10910 "
                                 "dmpnodename nope is not a valid dmpnode name\n'");
}

// The limits of the command lines that the README states, pinned.
TEST(DocumentedLimitsEndToEndTest, WhatThePipelinesCannotTell) {
    const auto server = simulatedServer(
        "disk xonlinex auto:cdsdisk - - offline\npath xonlinex sdb\npath xonlinex sdc\n"
        "disk aDEVICEb auto:cdsdisk - - online\npath aDEVICEb sdd\npath aDEVICEb sde\n"
        "disk numpathsdisk auto:cdsdisk - - online\npath numpathsdisk sdf\n"
        "path numpathsdisk sdg\n"
        "disk odd auto:cdsdisk - - online\npath odd NAMEx\npath odd p=q\npath odd sdh\n");
    const probe::Plugin& plugin = loadedPlugin();

    // A name holding "online" counts as online, one holding "DEVICE" drops
    // out, and one holding "numpaths" answers a path count of 0.
    std::vector<std::string> devices;
    ASSERT_TRUE(probe::listDevices(plugin, devices).ok);
    EXPECT_EQ(devices, (std::vector<std::string>{"/dev/vx/dmp/xonlinex", "/dev/vx/dmp/odd"}));
    bool multipath = true;
    ASSERT_TRUE(probe::askMultipath(plugin, "/dev/vx/dmp/numpathsdisk", multipath).ok);
    EXPECT_FALSE(multipath);

    // Path names holding "NAME" or "=" drop out.
    std::vector<std::string> paths;
    ASSERT_TRUE(probe::listPaths(plugin, "/dev/vx/dmp/odd", paths).ok);
    EXPECT_EQ(paths, std::vector<std::string>{"/dev/sdh"});

    // A pipeline's status is its last stage's: a listing that fails without
    // a word on standard error reads as no disks at all.
    server->injectFault("args=vxdisk,list exit=11");
    devices.clear();
    EXPECT_TRUE(probe::listDevices(plugin, devices).ok);
    EXPECT_TRUE(devices.empty());

    // A name starting with "-" reaches vxdisk as one word that reads like
    // an option.
    server->injectFault("");
    server->takeInvocations();
    probe::askMultipath(plugin, "/dev/vx/dmp/-n", multipath);
    EXPECT_EQ(server->takeInvocations(), (Invocations{{"vxdisk", "list", "-n"}}));
}

TEST(HostileNamesEndToEndTest, EachNameReachesTheVolumeManagerAsOneUnchangedArgument) {
    // Last components of device paths as a host might pass them; blanks are
    // no part of a volume-manager name and go, everything else must arrive
    // unchanged. A name that got run would create vxdmp-pwned here.
    const struct {
        std::string lastComponent;
        std::string name;
        std::string encoded;  // the same name in the topology file
    } cases[] = {
        {"it's", "it's", "it's"},
        {"a;reboot", "a;reboot", "a;reboot"},
        {"a|cat", "a|cat", "a|cat"},
        {"$HOME", "$HOME", "$HOME"},
        {"`id`", "`id`", "`id`"},
        {"$(touch${IFS}vxdmp-pwned)", "$(touch${IFS}vxdmp-pwned)", "$(touch${IFS}vxdmp-pwned)"},
        {"two words ", "twowords", "twowords"},
        {"new\nline", "new\nline", "new%0Aline"},
        {"';touch${IFS}vxdmp-pwned;'", "';touch${IFS}vxdmp-pwned;'", "';touch${IFS}vxdmp-pwned;'"},
        {"back\\slash*?", "back\\slash*?", "back\\slash*?"},
    };
    std::string topology;
    for (const auto& c : cases) {
        topology += "disk " + c.encoded + " auto:cdsdisk - - online\n";
        topology += "path " + c.encoded + " sdb\npath " + c.encoded + " sdc\n";
    }
    const auto server = simulatedServer(topology);
    const probe::Plugin& plugin = loadedPlugin();
    // The commands run in the server's own folder, made for this test,
    // where nothing of the name stands before they run.
    const std::string& topologyPath = server->topologyPath();
    const WorkingFolder working(topologyPath.substr(0, topologyPath.rfind('/')));
    ASSERT_TRUE(working.moved());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        const std::string device = "/dev/vx/dmp/" + c.lastComponent;
        bool multipath = false;
        EXPECT_TRUE(probe::askMultipath(plugin, device, multipath).ok);
        EXPECT_TRUE(multipath);
        std::vector<std::string> paths;
        EXPECT_TRUE(probe::listPaths(plugin, device, paths).ok);
        EXPECT_EQ(paths, (std::vector<std::string>{"/dev/sdb", "/dev/sdc"}));
        EXPECT_TRUE(probe::takeOffline(plugin, device).ok);
        const Invocations expected = {
            {"vxdisk", "list", c.name},
            {"vxdmpadm", "getsubpaths", "dmpnodename=" + c.name},
            {"vxdisk", "offline", c.name},
        };
        EXPECT_EQ(server->takeInvocations(), expected);
    }
    EXPECT_NE(access("vxdmp-pwned", F_OK), 0) << "a name was run as a command";
}

}  // namespace
