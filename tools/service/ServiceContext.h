// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/PictureShelf.h"

#include <atomic>
#include <cstddef>

namespace service {

class Documents;
class Responder;
class ScriptSource;
class Store;

// What the request handlers share. Everything in it is safe to use from any request thread.
struct ServiceContext {
    Store& store;
    const Documents& documents;
    Responder& responder;
    ScriptSource* script = nullptr; // set in --script mode
    PictureShelf pictures;          // what the built-in responder drew
    std::atomic<bool> stopping{false};
};

// The largest request body: prompts are short and the watch attaches no files.
constexpr std::size_t maxBodyBytes = 1 << 20;

} // namespace service
