// Work that must not hold up the event loop and that nobody waits for: the
// deletion of a large document taken out of the box, a reading the user
// cancelled. Every piece runs on a thread of its own, and all of them are
// waited for before the application object goes, so none outlives it.
#pragma once

#include <functional>

class QObject;

namespace ulmeno {

void runInBackground(std::function<void()> work);
// Deletes an object that has no parent (and its children) on such a thread;
// it must live in the calling thread until then.
void deleteInBackground(QObject *object);
// Waits until every piece started so far has ended.
void waitForBackgroundWork();

} // namespace ulmeno
