// The answer to a question with the buttons Yes, No and Cancel.
#pragma once

enum class TAnswer
{
    Yes,
    No,
    Cancel // also the box closed without a button
};
