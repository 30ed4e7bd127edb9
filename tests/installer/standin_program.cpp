// Stands in for the desktop program in signed test bundles: it runs until
// it is told to stop, so that its process can be examined.

#include <unistd.h>

int main()
{
    for (;;)
        pause();
}
