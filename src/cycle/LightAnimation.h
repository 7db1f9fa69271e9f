// The running lights of the main window: one light of fifteen runs to and fro,
// one step a tick.
#pragma once

class LightAnimation {
public:
    struct Step {
        int lit;  // the light that comes on
        int dark; // the light that goes out
    };

    explicit LightAnimation(int count = 15) : last_(count - 1) {}

    // Reverses at either end, moves one light on and names the two lights to redraw.
    Step Next();

private:
    int last_;
    int position_ = 0;
    int direction_ = 1;
};
