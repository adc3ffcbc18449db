// SPDX-License-Identifier: Apache-2.0
// The calls of a conformance case, made in the host process with buffers
// laid out to show what the plug-in touched: every buffer and the error
// text filled with a pattern first, canary buffers beyond the capacity, a
// guard page behind the last, sentinel memory behind every argument the
// interface says is ignored. What the calls showed comes back as named
// facts, which the probe judges (probe/conform/); nothing is judged here.
#ifndef MPIO_PROBE_EXPERIMENTS_H
#define MPIO_PROBE_EXPERIMENTS_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EntryPoints.h"
#include "Plugin.h"

namespace probe {

using Facts = std::vector<std::pair<std::string, std::string>>;

// Told of each entry point just before it is called, so that what happens
// in it is the plug-in's doing, by name.
using Announce = std::function<void(EntryPoint)>;

// The byte every buffer and error text holds before a call; any other
// byte there after it was written by the plug-in.
constexpr unsigned char kUntouched = 0xA5;

// Runs the experiment `name`:
//   vendor                         getVendorName three times
//   fixed ENTRY                    one fixed-answer entry point, with null
//                                  and with sentinel arguments, among the
//                                  others, three rounds in turn
//   listing ENTRY DEVICE CAPACITY  one call of a listing with CAPACITY
//                                  buffers (negative: none) and two canaries
//   ask ENTRY DEVICE CLEARED       isMPIODevice or deleteMPIODevice, the
//                                  error text all pattern, or cleared at its
//                                  first byte as the header asks
//   state DEVICE                   every read-only entry point once, the
//                                  process looked at before and after each
// False for an experiment it does not know or arguments that do not fit.
bool runExperiment(const Plugin& plugin, const std::string& name,
                   const std::vector<std::string>& arguments, const Announce& announce,
                   Facts& facts);

}  // namespace probe

#endif
