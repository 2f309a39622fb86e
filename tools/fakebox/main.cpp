// Placeholder: the fake set-top box lands with the command sender.
int main() { return 0; }
