#include "ulmeno.h"

namespace ulmeno {

Ulmeno::Ulmeno()
    : welcome(desktop)
{
    connect(&welcome, &Form::unloaded, this, &Ulmeno::finish);
}

Ulmeno::~Ulmeno() = default;

void Ulmeno::start()
{
    welcome.showModeless();
}

QList<Form *> Ulmeno::windows()
{
    return {&desktop};
}

void Ulmeno::finish()
{
    // Windows that were only hidden go too: no invisible process stays behind.
    for (Form *window : windows())
        window->unload();
    emit finished();
}

} // namespace ulmeno
