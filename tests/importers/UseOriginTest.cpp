#include <gtest/gtest.h>

#include "importers/DxfDrawing.h"
#include "importers/UseOrigin.h"

namespace use_origin_test {

// A nested insert (the rich-text dialog inside an insert command) must not
// save the already-cleared switch, or the user's setting is lost on the way out.
TEST(UseOrigin, NestedPushesRestoreTheUsersSetting)
{
    for (bool user : {false, true}) {
        fUseOrigin = user;
        PushUseOrigin();
        EXPECT_FALSE(fUseOrigin);
        PushUseOrigin();
        EXPECT_FALSE(fUseOrigin);
        EXPECT_EQ(PopUseOrigin(), user);
        EXPECT_EQ(fUseOrigin, user);
        // The backup is released: a second pop changes nothing.
        fUseOrigin = !user;
        EXPECT_FALSE(PopUseOrigin());
        EXPECT_EQ(fUseOrigin, !user);
    }
    fUseOrigin = false;
}

} // namespace use_origin_test
