// SPDX-License-Identifier: Apache-2.0
#ifndef VXDMP_OUTPUT_LINES_H
#define VXDMP_OUTPUT_LINES_H

#include <string_view>

#include "VeritasDMP_utils.h"

// Appends to `lines` every non-empty run of characters between line feeds in
// `output`, reading only up to its first NUL byte. Nothing is trimmed: a
// carriage return before a line feed stays part of its line.
void appendOutputLines(std::string_view output, LineList& lines);

#endif
