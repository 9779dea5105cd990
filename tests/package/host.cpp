// Creates one panel on the embedded runtime of the folder given, with no preset store.
#include <tessaro/panel/Tessaro.h>
#include <tessaro/paramfiles/Prozess.h>
#include <tessaro/sim/Sim.h>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    tessaro::sim::Runtime runtime(argv[1]);
    runtime.errorsToStderr = false;
    tessaro::Prozess process(
        runtime.machine, runtime.services, runtime.texts,
        [&runtime] { return runtime.MakeErrorComponent(); }, nullptr);
    tessaro::Tessaro panel(process, runtime.container);
    panel.UserControl_Initialize();
    std::cout << panel.OcxName << '\n';
    return panel.OcxName == "Q42_Tessaro" ? 0 : 1;
}
