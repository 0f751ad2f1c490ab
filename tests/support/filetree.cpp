#include "filetree.h"

#include <QFile>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test {

bool removeTree(const QString &path)
{
    const QByteArray stored = QFile::encodeName(path);
    const auto remove = [](const char *name, const struct stat *, int kind, FTW *) {
        return kind == FTW_DP ? ::rmdir(name) : ::unlink(name);
    };
    return ::nftw(stored.constData(), remove, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

} // namespace test
