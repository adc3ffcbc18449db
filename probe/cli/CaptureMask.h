// SPDX-License-Identifier: Apache-2.0
// What a capture carries that a customer may not send, replaced before it
// is written: the host's name and host id, the host part of disk and group
// ids, guids, udids and serial numbers, and the folders of the plug-in and
// runtime (their file names stay); with names, the disk, group and
// enclosure names too. One original has one mask, everywhere in the file
// (command lines, outputs, error texts, checks, header), so that a replay
// of the masked capture behaves as one of the original would, with the
// masked names. The masks and their originals stay with the customer, in
// a file of their own, so that an answer naming host0001's disk0007 can be
// read back.
#ifndef MPIO_PROBE_CAPTURE_MASK_H
#define MPIO_PROBE_CAPTURE_MASK_H

#include <string>
#include <utility>
#include <vector>

#include "CaptureFile.h"

namespace probe {

struct MaskRules {
    bool names = false;  // disk, group and enclosure names too
    // The host's name as the system gives it; left as it is where
    // `keepHostName` (capture --hostname).
    std::string hostName;
    bool keepHostName = false;
};

struct Masks {
    // Each mask and its original, by kind then in the order found.
    std::vector<std::pair<std::string, std::string>> pairs;
    // Originals left as they were because the commands or the volume
    // manager's own words hold them ("disk", the enclosure of local
    // disks): masking one would change what the replay is asked, or the
    // shape of an answer.
    std::vector<std::string> kept;
};

// The header's "masked" value for `rules`, or for no masking ("none").
std::string maskedValue(const MaskRules* rules);

// Masks `capture` in place as `rules` say.
Masks maskCapture(common::Capture& capture, const MaskRules& rules);

// The file of masks kept beside a capture called `captureName`: a comment,
// then one "MASK ORIGINAL" line each, both written as a capture writes a
// value.
std::string masksFileText(const Masks& masks, const std::string& captureName);

}  // namespace probe

#endif
