#include "cycle/LightAnimation.h"

LightAnimation::Step LightAnimation::Next() {
    if (position_ == last_ || position_ == 0) direction_ = -direction_;
    position_ += direction_;
    // the first tick starts at 0 heading down: it comes back in at 1
    if (position_ < 0) position_ = 1;
    return {position_, position_ - direction_};
}
