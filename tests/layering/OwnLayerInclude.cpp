// SPDX-License-Identifier: GPL-3.0-or-later
// The same compile with an include of the platform layer's own: this must compile, so that
// the failure of its neighbour comes from the layer boundary and nothing else.
#include "platform/HttpClient.h"
