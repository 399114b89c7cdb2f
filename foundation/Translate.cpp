#include "foundation/Translate.h"

QString GetTranslateString(const char* id, const char* english) {
    (void)id;
    return english ? QString::fromUtf8(english) : QString();
}
