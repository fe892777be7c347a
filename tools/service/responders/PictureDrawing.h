// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace service {

// A small PNG picture for a prompt: a night or day sky over the sea, a lighthouse with its
// beams when the prompt asks for one, else hills; the colours and stars follow from the
// prompt, so the same prompt draws the same picture.
QByteArray drawPicture(const QString& prompt);

} // namespace service
