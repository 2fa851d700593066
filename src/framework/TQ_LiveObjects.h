// The number each live object was constructed as. A walk over a copy of
// object pointers asks it before each call: an object destroyed by an
// earlier call and another made since at its address are told apart.
#pragma once

// The number p was constructed as while it lives, else 0.
long long TQ_LiveSerial(const void* p);
