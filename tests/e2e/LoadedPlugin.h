// SPDX-License-Identifier: Apache-2.0
// The built plug-in, loaded once per test program through dlopen as a host
// loads it, with the host-side calls of the probe.
#ifndef VXDMP_TESTS_LOADED_PLUGIN_H
#define VXDMP_TESTS_LOADED_PLUGIN_H

#include <gtest/gtest.h>

#include "Plugin.h"

inline const probe::Plugin& loadedPlugin() {
    static const probe::Plugin plugin = [] {
        probe::Plugin p;
        std::string problem;
        if (!probe::loadPlugin(VXDMP_PLUGIN_PATH, p, problem)) {
            ADD_FAILURE() << problem;
        }
        return p;
    }();
    return plugin;
}

#endif
