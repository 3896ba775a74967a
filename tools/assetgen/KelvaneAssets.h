#pragma once
// The numbered pictures that every program compiles in (":/kelvane/<id>.png", animation frames
// ":/kelvane/<id>/<n>.png", the console's menu pictures ":/kelvane/menu/<id>.png"), drawn by
// tools/assetgen at build time. A program calls InitKelvaneResources() once before it loads any of them;
// calling it again does nothing.

void InitKelvaneResources();
