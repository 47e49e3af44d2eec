#include "launcher/ui/ui_actions.h"
