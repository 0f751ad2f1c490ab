// SPDX-License-Identifier: GPL-3.0-or-later
// What becomes of an error a handler does not trap: the handler is abandoned
// and the error shown as one Polish message box; the program goes on.
#pragma once

#include "errors.h"

#include <QString>

#include <exception>
#include <new>

namespace ulmeno {

// Runs a handler body; a RuntimeError or any other exception abandons it and
// is shown as a message box. Returns false when the handler was abandoned.
template<typename Body>
bool runGuarded(Body &&body);

void reportUntrappedError(const QString &message);

} // namespace ulmeno

template<typename Body>
bool ulmeno::runGuarded(Body &&body)
{
    try {
        body();
        return true;
    } catch (const RuntimeError &error) {
        reportUntrappedError(error.message());
    } catch (const std::bad_alloc &) {
        reportUntrappedError(RuntimeError(ErrorCode::OutOfMemory).message());
    } catch (const std::exception &error) {
        reportUntrappedError(RuntimeError(ErrorCode::InvalidProcedureCall, QString::fromLocal8Bit(error.what()))
                                 .message());
    }
    return false;
}
