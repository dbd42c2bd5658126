// Keeps the object library non-empty while the tree is young.
