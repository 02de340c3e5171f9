#include "demo_scene.h"

int WinMain(InstanceHandle, InstanceHandle, char*, int) { return 0; }
