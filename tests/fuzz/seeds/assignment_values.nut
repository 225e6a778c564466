function g1(a) { return "g1" } function g2(a) { return "g2" }
local x = 0, s = "a", c = 0, f = null, k = null, a = [10, 20], b = [30, 40]
local get = @() c
print((x = 5) + (x = 7)); print((x = 5) - (x += 2)); print((++x) + (--x)); print((0, x) + (x = 9))
print((s = "b") + (s = "c")); print((c = 5) + (c += 7)); print((x++) + (x = 1))
print((a = b)[(a = [1], 0)]); print((f = g1)((f = g2, 1))); local t = {[(k = "p")] = (k = "q", 1)}
switch ((x = 3)) { case (x = 2): print("m"); break; default: print("d") }
local h = function(p = k, q = (k = 5), r = (c = 6)) { return p + q + r }; print(h())
