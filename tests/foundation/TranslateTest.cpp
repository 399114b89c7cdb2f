#include <gtest/gtest.h>

#include "foundation/Translate.h"

namespace {

TEST(Translate, EnglishTextUntilLanguagesExist) {
    const char english[] = "Can't open file|%s";
    QString text = GetTranslateString("[S014]", english);
    EXPECT_EQ(text, QString::fromUtf8("Can't open file|%s"));
    text[0] = QLatin1Char('X'); // an owned copy: the caller's text stays
    EXPECT_EQ(english[0], 'C');
    EXPECT_EQ(GetTranslateString("[S001]", "Gr\xC3\xB6\xC3\x9F"
                                           "e"),
              QString::fromUtf8("Größe"));
    EXPECT_TRUE(GetTranslateString("[S001]", nullptr).isEmpty());
}

} // namespace
