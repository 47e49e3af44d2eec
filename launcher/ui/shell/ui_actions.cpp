#include "launcher/ui/shell/ui_actions.h"
