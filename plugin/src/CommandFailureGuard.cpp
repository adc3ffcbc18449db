// SPDX-License-Identifier: Apache-2.0
#include "CommandFailureGuard.h"

#include <cstring>

#include "VeritasDMP.h"

void copyErrorText(char* errorText, const char* message) {
    // strncpy pads with NULs to the bound; the last byte is then forced to
    // NUL for messages that fill the buffer.
    std::strncpy(errorText, message, MAXMPIOERRORLEN);
    errorText[MAXMPIOERRORLEN - 1] = '\0';
}
