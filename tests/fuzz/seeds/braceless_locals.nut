local x = 0, fs = []
if (x) local y = 5; else local z = 6; print(y); print(z)
if (!x) local c = 7; local get = @() c; c = 8; print(get())
for (local i = 0; i < 3; i++) { if (i == 1) local q = i; fs.append(@() q) }
while (x++ < 2) if (x) local w = x; else local v = -x
try { if (x) local t = 1; throw t } catch (e) { print(e) }
foreach (n in fs) print(n())
