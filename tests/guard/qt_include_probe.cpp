// Compiled with the logic library's settings only; it must fail to build.
#include <QObject>
#include "core/form1.h"
