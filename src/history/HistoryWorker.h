// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/HistoryStore.h"

#include <QObject>

#include <memory>

namespace history {

// Holds the store on the history's thread; everything it does runs there, in the order it
// was asked.
class HistoryWorker : public QObject {
    Q_OBJECT

public:
    explicit HistoryWorker(QString path) : path_(std::move(path)) {}

    // The store opens on first use, on the worker's thread.
    HistoryStore& store() {
        if (!store_)
            store_ = std::make_unique<HistoryStore>(path_);
        return *store_;
    }

private:
    const QString path_;
    std::unique_ptr<HistoryStore> store_;
};

} // namespace history
