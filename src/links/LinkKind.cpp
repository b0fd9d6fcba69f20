#include "LinkKind.h"

// Starts with no link selected.
int linkKind = LinkNone;
