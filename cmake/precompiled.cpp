// The translation unit that builds cmake/precompiled.h for the whole tree.
