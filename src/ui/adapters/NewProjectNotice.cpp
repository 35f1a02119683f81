/*
 * Hands out one shared notice object, created on first use.
 */
#include "NewProjectNotice.h"

NewProjectNotice& NewProjectNotice::center()
{
    static NewProjectNotice notice;
    return notice;
}
