#pragma once
namespace kavoru::server {

// The amount rounded to cents, to the nearest on its exact binary value with exact ties
// to even (2.675 -> 2.67 because 2.675 is stored a little below; 0.125 -> 0.12), the same
// rule the till uses for its previews, so both sides agree to the cent.
double round_cents(double amount);

}  // namespace kavoru::server
