// SPDX-License-Identifier: Apache-2.0
// A plug-in loaded the way a host loads it: dlopen with RTLD_NOW, then the
// nine entry points looked up by their C names.
#ifndef MPIO_PROBE_PLUGIN_H
#define MPIO_PROBE_PLUGIN_H

#include <string>

#include "EntryPoints.h"
#include "VeritasDMP.h"

namespace probe {

struct Plugin {
    void* handle = nullptr;
    std::string path;  // as given, for messages
#define MPIO_PLUGIN_FUNCTION(name, shape) name##_function name = nullptr;
    MPIO_ENTRY_POINTS(MPIO_PLUGIN_FUNCTION)
#undef MPIO_PLUGIN_FUNCTION
};

// `path` as a file, never a name for the loader to search: a bare file
// name means the file in the current folder.
std::string asFilePath(const std::string& path);

// The same made absolute against the current folder, links left as they
// are: a host's $ORIGIN is the folder of the name it loads.
std::string absoluteFilePath(const std::string& path);

// False, with the reason, unless `path` names a regular file: dlopen of a
// FIFO or a device would wait forever.
bool isPluginFile(const std::string& path, std::string& problem);

// Opens the plug-in at `file` (absolute) as a host does, and so that the
// file checked is the file loaded: the folder is resolved, the rule of
// protected links applied to every link on the way (TrustedPath.h), and
// held by a descriptor; the file is opened without waiting, checked to be
// a regular file, and loaded through the folder's descriptor, so that a
// folder renamed meanwhile changes nothing and $ORIGIN is still the
// plug-in's folder. Run as root, it is refused unless root alone could
// have put it there (its file and every folder above it root's, none
// writable by everyone but for the sticky bit). Where /proc is missing it is loaded by its name,
// and `byName` says so. On failure returns null with `loaderError` set to the loader's message or
// the reason for the refusal, naming the file as `shown`; it is also refused, as a host's loader
// would refuse it, when its runtime lacks the PemraProcess::system it needs and only the probe's
// own definition made it load.
// `refused`, where given, says whether root's rule refused a path on the
// way.
void* openPlugin(const std::string& file, const std::string& shown, std::string& loaderError,
                 std::string& byName, bool* refused = nullptr);

// Looks up the nine entry points of an open plug-in into `plugin`; returns
// the names of those it lacks, separated by ", ", or empty.
std::string resolveEntryPoints(void* handle, Plugin& plugin);

// Both steps, in this process. On failure returns false and sets `problem`
// to the loader's error, with advice on the lines after it where the error
// is of a known kind, or to the names of the entry points that are missing.
bool loadPlugin(const std::string& given, Plugin& plugin, std::string& problem);

// "cannot load PATH: MESSAGE" and the advice for the loader's `reason`,
// one line each.
std::string loadFailure(const std::string& shown, const std::string& file,
                        const std::string& reason);

// "the plug-in has no entry point X" or "... no entry points X, Y".
std::string missingEntryPoints(const std::string& missing);

}  // namespace probe

#endif
