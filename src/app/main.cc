#include "app/build_info.h"

int main() { return 0; }
