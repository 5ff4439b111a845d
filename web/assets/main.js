document.title = "Zorvanta Online";
