// SPDX-License-Identifier: GPL-3.0-or-later
// Why a module of the program could not be used, in Polish. The dynamic
// loader's reasons are English ("cannot open shared object file"), and a
// Polish message must not quote them.
#pragma once

#include <QString>

class QLibrary;

namespace ulmeno {

// The reason `library` failed: either its load() failed, or it loaded and
// resolve(`symbol`) found nothing. A loader's reason without a Polish
// counterpart is kept as the system gave it.
QString moduleFailureReason(const QLibrary &library, const char *symbol);

} // namespace ulmeno
