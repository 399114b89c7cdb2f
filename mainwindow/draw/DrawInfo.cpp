#include "mainwindow/draw/DrawInfo.h"

DRAW_INFO_STRUCT DIS;
