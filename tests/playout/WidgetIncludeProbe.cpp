// Built with the playout core's include folders only: it must not compile, since the core
// gets no widget headers (see CMakeLists.txt).
#include <QWidget>

int WidgetIncludeProbe() {
    return static_cast<int>(sizeof(QWidget));
}
