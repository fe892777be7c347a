// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation feature reaching into the history feature: this must not compile. With the
// history feature's include root added it does, so the failure comes from the boundary alone.
#include "ui/history/HistoryTimes.h"
