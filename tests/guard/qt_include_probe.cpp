// Compiled with the logic library's settings only; it must fail to build.
#include <QObject>
#include "mainwindow/form1.h"
