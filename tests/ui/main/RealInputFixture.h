#pragma once

#include "EntryFixture.h"

// The main window with the whole town table, shown and active, driven by keys and clicks as
// the platform delivers them.
class RealInput : public EntryFixture
{
protected:
    void SetUp() override
    {
        EntryFixture::SetUp();
        ASSERT_EQ(TownListItems().ListCount(), 16922);
        ASSERT_NO_FATAL_FAILURE(ShowActive());
    }

    // Empties the suburb box by its keys.
    void ClearSuburbBox()
    {
        Press(Qt::Key_A, Qt::ControlModifier);
        Press(Qt::Key_Delete);
    }
};
